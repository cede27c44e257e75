/*
 * Runs one capture analysis on a pool thread and reports it at most once through `done`, with
 * either a shared result or an error sentence. The job owns the sweep and the moved-in recording.
 * The shared cancel flag goes into the analysis and is checked again after it.
 */
#include "audio/CaptureAnalysisJob.h"

CaptureAnalysisJob::CaptureAnalysisJob (vessas::ExponentialSweep sweepToUse,
                                        std::vector<std::vector<float>> recordingToUse, double rate,
                                        std::shared_ptr<std::atomic<bool>> cancelledFlag,
                                        std::function<void (Outcome)> doneCallback)
    : juce::ThreadPoolJob ("capture_analysis_job")
    , sweep (sweepToUse)
    , recording (std::move (recordingToUse))
    , sampleRate (rate)
    , cancelled (std::move (cancelledFlag))
    , done (std::move (doneCallback))
{
}

juce::ThreadPoolJob::JobStatus CaptureAnalysisJob::runJob()
{
    Outcome outcome;

    try
    {
        auto result = vessas::CaptureAnalysis::Analyse (sweep, recording, sampleRate, cancelled.get());

        // An empty result, or a cancel that arrived during the analysis, ends the job without
        // calling `done`.
        if (!result.has_value() || cancelled->load())
            return jobHasFinished;

        outcome.result = std::make_shared<const vessas::CaptureAnalysis::Result> (std::move (*result));
    }
    catch (const vessas::CaptureAnalysis::Failure& failure)
    {
        // An analysis failure carries its own sentence for the user; other exceptions get a fixed
        // one.
        outcome.error = failure.what();
    }
    catch (const std::bad_alloc&)
    {
        outcome.error = "There was not enough memory to analyse the capture.";
    }
    catch (const std::exception&)
    {
        outcome.error = "The capture could not be analysed.";
    }

    // The recording is no longer needed; free it here rather than on the message thread.
    recording = {};

    try
    {
        done (std::move (outcome));
    }
    catch (const std::exception&)
    {
        // Posting failed for want of memory: the controller's cancel or a new capture clears it.
    }

    return jobHasFinished;
}
