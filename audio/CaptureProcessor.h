#pragma once

#include "audio/CaptureSession.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>

/** The audio thread's part of measuring a room: it copies samples, nothing more.

    A block passes it twice. Record, before anything else touches the block, copies the chosen
    inputs into the session's recording, so the Input gain and the preview player never reach it.
    Play, after the Output gain, mutes the plug-in's own signal and writes the sweep onto the
    chosen outputs, so neither Output nor Dry/Wet changes the sweep's level.

    A capture runs in three steps: the plug-in's signal fades out over fadeSeconds; the sweep plays
    and the inputs are recorded from its first sample on, through the tail; then the signal fades
    back in. A cancel fades the sweep out over the same time and ends the session. So the delay
    found in the recording is the round trip from output to input plus the room's own.

    Threads: Start and Withdraw on the message thread, at any time. Prepare and Reset on the
    message thread while the host is not processing. Record, Play and Abort on the audio thread:
    they never allocate, lock or wait. */
class CaptureProcessor
{
public:
    static constexpr double fadeSeconds = 0.05;

    CaptureProcessor() = default;
    CaptureProcessor (const CaptureProcessor&) = delete;
    CaptureProcessor& operator= (const CaptureProcessor&) = delete;

    void Prepare (double sampleRate) noexcept;
    /** Ends any session at once (stage ended) and forgets it, and any fade. */
    void Reset() noexcept;

    /** Offers `session` to the audio thread; false when another is still on offer. */
    bool Start (CaptureSession& session) noexcept;
    /** Takes back `session` if the audio thread never picked it up; then it is ended. */
    bool Withdraw (CaptureSession& session) noexcept;

    void Record (const juce::dsp::AudioBlock<float>& input) noexcept;
    void Play (juce::dsp::AudioBlock<float>& output) noexcept;
    /** Ends the session at once: the host bypassed the plug-in or rendered offline. */
    void Abort() noexcept;

    /** Audio thread: a session runs, or the plug-in's signal is still fading back in. */
    bool IsBusy() const noexcept { return session != nullptr || resumeRemaining > 0; }

private:
    void TakeOffered() noexcept;
    void End (CaptureSession::Stage stage) noexcept;

    std::atomic<CaptureSession*> offered { nullptr };
    CaptureSession* session = nullptr;
    /** The session's sample at the block's start; negative while the plug-in's signal fades out. */
    std::int64_t position = 0;
    int fadeSamples = 1;
    /** Samples left of the sweep's fade after a cancel; negative when not cancelling. */
    int stopRemaining = -1;
    /** Samples left of the plug-in's signal fading back in after a session. */
    int resumeRemaining = 0;
};
