#pragma once

#include "audio/CaptureAnalysisJob.h"
#include "audio/CaptureProcessor.h"
#include "audio/CaptureSettings.h"
#include "audio/PlayerController.h"
#include "foundation/MessageThreadPoster.h"

#include <boost/signals2/signal.hpp>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

/** The message thread's handle on measuring a room: starts a capture, follows it, has it analysed
    on a worker and keeps the result until it is saved elsewhere or discarded.

    Start makes the session (the sweep and the recording buffers) here, before the audio thread sees
    it, stops the preview player and offers the session to the CaptureProcessor. While it runs, a
    timer reads its progress and input level; when the audio thread is done, the recording goes to
    the analysis worker. Cancel, Release and Prepare end a capture or an analysis at any point and
    keep nothing: what the host was doing resumes. The processor's bypass and offline rendering end
    it from the audio thread; the controller then reports the failure.

    A session that the audio thread may still touch is kept until the audio thread lets go of it (or
    the host stops processing, Release), so nothing is freed under it.

    Message thread only.

        controller.phaseChanged.connect ([&] { Show (controller.GetPhase()); });
        if (const auto error = controller.Start (settings); !error.empty())
            Tell (error); */
class CaptureController final : private juce::Timer
{
public:
    enum class Phase
    {
        idle,
        capturing,
        analysing,
        ready,  // a result waits to be saved or discarded
        failed, // GetError says why
    };

    struct Progress
    {
        double seconds = 0.0;      // recorded so far
        double totalSeconds = 0.0; // sweep and tail
        float inputPeakDbfs = -100.0f;
    };

    static constexpr int timerMilliseconds = 50;

    CaptureController (CaptureProcessor& processor, PlayerController& playerController,
                       juce::AudioProcessor& host);
    ~CaptureController() override;

    CaptureController (const CaptureController&) = delete;
    CaptureController& operator= (const CaptureController&) = delete;

    /** The host's new rate and channels; ends whatever runs. The host is not processing. */
    void Prepare (double sampleRate, int hostInputs, int hostOutputs);
    /** The host stops processing; ends whatever runs. */
    void Release();

    /** Starts a capture with these settings, which also become the stored ones once they fit the
        host. Answers why it cannot start, as a sentence for the user, or nothing when it started. */
    std::string Start (const CaptureSettings& settings);
    /** Ends a capture or an analysis, or drops the result or the error; back to idle. */
    void Cancel();

    Phase GetPhase() const noexcept { return phase; }
    Progress GetProgress() const noexcept { return progress; }
    std::shared_ptr<const vessas::CaptureAnalysis::Result> GetResult() const { return result; }
    const std::string& GetError() const noexcept { return error; }
    int GetHostInputs() const noexcept { return hostInputs; }
    int GetHostOutputs() const noexcept { return hostOutputs; }
    double GetSampleRate() const noexcept { return sampleRate; }

    /** The settings of the last start, or those the saved state restored. */
    const CaptureSettings& GetSettings() const noexcept { return settings; }
    void SetSettings (const CaptureSettings& newSettings) { settings = newSettings; }

    /** Emitted when the phase changes. */
    boost::signals2::signal<void()> phaseChanged;
    /** Emitted while capturing, every timer tick. */
    boost::signals2::signal<void()> progressChanged;

private:
    void timerCallback() override;
    void EndSession();
    void FreeReleasedSessions();
    void SetPhase (Phase newPhase, std::string newError = {});
    void Analyse();
    void AnalysisDone (CaptureAnalysisJob::Outcome outcome, int generation);

    CaptureProcessor& processor;
    PlayerController& playerController;
    juce::AudioProcessor& host;

    double sampleRate = 0.0;
    int hostInputs = 0;
    int hostOutputs = 0;
    CaptureSettings settings;

    Phase phase = Phase::idle;
    Progress progress;
    std::string error;
    std::unique_ptr<CaptureSession> session;
    /** Ended sessions the audio thread may still hold. */
    std::vector<std::unique_ptr<CaptureSession>> retired;
    std::shared_ptr<const vessas::CaptureAnalysis::Result> result;
    std::shared_ptr<std::atomic<bool>> analysisCancelled;
    /** Tells a finished analysis from one that was cancelled before it reported. */
    int generation = 0;

    juce::ThreadPool analysisPool { 1 };
    MessageThreadPoster poster;
};
