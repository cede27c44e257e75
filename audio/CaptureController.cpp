/*
 * Drives a room capture through its phases on the message thread. Start builds the session and
 * offers it to the CaptureProcessor. A 50 ms timer then reads the session's atomics for progress.
 * When the audio thread marks the session finished, Analyse moves the recording into a job on a
 * one-thread pool, and the outcome returns through the poster to AnalysisDone. A generation
 * counter, raised by each analysis and each cancel, lets AnalysisDone ignore outcomes that are no
 * longer current. Sessions the audio thread may still hold wait in `retired` until their stage
 * shows it let go.
 */
#include "audio/CaptureController.h"

#include <algorithm>
#include <cmath>

namespace
{
// Linear peak to dBFS: 0.5 gives about -6.02. Peaks at or below 1e-5 report the -100 floor, which
// also avoids log10 of zero.
float ToDbfs (float peak) noexcept
{
    return peak > 1.0e-5f ? 20.0f * std::log10 (peak) : -100.0f;
}
} // namespace

CaptureController::CaptureController (CaptureProcessor& processorToUse, PlayerController& player,
                                      juce::AudioProcessor& hostProcessor)
    : processor (processorToUse)
    , playerController (player)
    , host (hostProcessor)
{
}

CaptureController::~CaptureController()
{
    stopTimer();

    if (analysisCancelled != nullptr)
        analysisCancelled->store (true);

    // The job posts through `poster`, a member: it must be finished before the members go.
    analysisPool.removeAllJobs (true, -1);
    // The processor outlives this controller only in the core's order of destruction, and by then
    // the host has stopped processing.
    processor.Reset();
}

void CaptureController::Prepare (double newSampleRate, int inputs, int outputs)
{
    // Release comes first, so a session made for the old rate and channels never runs at the new
    // ones.
    Release();
    sampleRate = newSampleRate;
    hostInputs = inputs;
    hostOutputs = outputs;
}

void CaptureController::Release()
{
    // The host does not process now: the audio thread holds no session.
    processor.Reset();
    session.reset();
    retired.clear();

    // Only the capturing phase is reset here; the other phases keep their state.
    if (phase == Phase::capturing)
        SetPhase (Phase::idle);
}

std::string CaptureController::Start (const CaptureSettings& newSettings)
{
    if (phase == Phase::capturing || phase == Phase::analysing)
        return "A capture is already running.";

    if (host.isNonRealtime())
        return "The host is rendering offline: a room can only be captured while it plays in real time.";

    // Written as a negated comparison so a NaN rate is refused too.
    if (!(sampleRate > 0.0))
        return "The host has not started the plug-in yet.";

    if (auto problem = newSettings.Check (hostInputs, hostOutputs, sampleRate); !problem.empty())
        return problem;

    // Only settings that could run are kept, for the page and the saved state.
    settings = newSettings;

    try
    {
        session = std::make_unique<CaptureSession> (settings, sampleRate, hostOutputs);
    }
    catch (const std::bad_alloc&)
    {
        return "There is not enough memory to record this capture.";
    }
    catch (const std::exception& exception)
    {
        return exception.what();
    }

    // Frees ended sessions the audio thread has let go of before a new one is offered.
    FreeReleasedSessions();

    // Start refuses while another session is still on offer; the new session is freed here because
    // the audio thread never saw it.
    if (!processor.Start (*session))
    {
        session.reset();
        return "The last capture is still ending: try again in a moment.";
    }

    // The player would play into the room, and a new result replaces an unsaved one.
    if (auto playerState = playerController.GetState(); playerState.playing)
    {
        playerState.playing = false;
        playerController.Update (playerState);
    }

    result.reset();
    // The total is the session length over the rate: 480000 samples at 48 kHz gives 10 s. The
    // level starts at the -100 dB floor.
    progress = { 0.0, static_cast<double> (session->GetLength()) / sampleRate, -100.0f };
    SetPhase (Phase::capturing);
    startTimer (timerMilliseconds);
    return {};
}

void CaptureController::Cancel()
{
    EndSession();
    // Raising the generation makes any outcome still on its way from the worker fail
    // AnalysisDone's check.
    ++generation;

    if (analysisCancelled != nullptr)
        analysisCancelled->store (true);

    analysisCancelled.reset();
    result.reset();
    SetPhase (Phase::idle);
}

void CaptureController::EndSession()
{
    if (session == nullptr)
        return;

    // A session still on offer is taken back and freed at once. One the audio thread already runs
    // is asked, through cancelRequested, to fade out, and it waits in `retired`.
    if (processor.Withdraw (*session))
    {
        session.reset();
        return;
    }

    session->cancelRequested.store (true);
    retired.push_back (std::move (session));
}

void CaptureController::FreeReleasedSessions()
{
    const auto released = [] (const std::unique_ptr<CaptureSession>& ended)
    {
        // These are the stages the audio thread's End stores last, so after either one it no
        // longer touches the session.
        const auto stage = ended->stage.load();
        return stage == CaptureSession::Stage::finished || stage == CaptureSession::Stage::ended;
    };
    retired.erase (std::remove_if (retired.begin(), retired.end(), released), retired.end());
}

void CaptureController::SetPhase (Phase newPhase, std::string newError)
{
    // The error is set on every call, but phaseChanged fires only when the phase itself differs.
    error = std::move (newError);

    if (newPhase == phase)
        return;

    phase = newPhase;
    phaseChanged();
}

void CaptureController::timerCallback()
{
    FreeReleasedSessions();

    if (session == nullptr)
    {
        // With no session, the timer keeps running only to free retired sessions, and it stops
        // once none remain.
        if (retired.empty())
            stopTimer();
        return;
    }

    progress.seconds = static_cast<double> (session->recorded.load()) / sampleRate;
    // The exchange resets the peak, so each tick shows the loudest input since the previous tick.
    progress.inputPeakDbfs = ToDbfs (session->inputPeak.exchange (0.0f));

    switch (session->stage.load())
    {
        case CaptureSession::Stage::waiting:
        case CaptureSession::Stage::running:
            progressChanged();
            break;
        // Progress is reported one last time, then the recording goes to analysis.
        case CaptureSession::Stage::finished:
            progressChanged();
            Analyse();
            break;
        case CaptureSession::Stage::ended:
            session.reset();
            SetPhase (Phase::failed, "The capture stopped before it ended: the host bypassed the plug-in, "
                                     "rendered offline or stopped processing. Nothing was kept.");
            break;
    }
}

void CaptureController::Analyse()
{
    // Once finished, the session is no longer touched by the audio thread; the local pointer frees
    // it when Analyse returns, after its recording has moved into the job.
    const auto finished = std::move (session);
    const auto current = ++generation;
    analysisCancelled = std::make_shared<std::atomic<bool>> (false);
    SetPhase (Phase::analysing);

    try
    {
        // The pool deletes the job when it ends. The worker only posts, so AnalysisDone runs on
        // the message thread with the generation captured here.
        analysisPool.addJob (new CaptureAnalysisJob (finished->GetSweep(), std::move (finished->recording),
                                                     sampleRate, analysisCancelled,
                                                     [this, current] (CaptureAnalysisJob::Outcome outcome) {
                                                         poster.Post (
                                                             [this, current, outcome = std::move (outcome)]
                                                             { AnalysisDone (outcome, current); });
                                                     }),
                             true);
    }
    catch (const std::bad_alloc&)
    {
        SetPhase (Phase::failed, "There was not enough memory to analyse the capture.");
    }
}

void CaptureController::AnalysisDone (CaptureAnalysisJob::Outcome outcome, int reportedGeneration)
{
    // Drops outcomes from an older generation, and any that arrive after the phase left analysing.
    if (reportedGeneration != generation || phase != Phase::analysing)
        return;

    analysisCancelled.reset();

    if (outcome.result == nullptr)
    {
        SetPhase (Phase::failed,
                  outcome.error.empty() ? "The capture could not be analysed." : outcome.error);
        return;
    }

    result = std::move (outcome.result);
    SetPhase (Phase::ready);
}
