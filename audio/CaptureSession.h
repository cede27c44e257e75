#pragma once

#include "audio/CaptureSettings.h"
#include "capture/ExponentialSweep.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** One room measurement as the audio thread runs it: the sweep to play and the buffers its
    recording goes into, all made before it starts, and the few atomics through which the message
    thread follows and stops it.

    The message thread makes a session and hands it to the CaptureProcessor; from then on only the
    audio thread writes the recording, until it sets the stage to finished or ended. After that
    store the audio thread never touches the session again, so the message thread may read the
    recording and free it. The constructor allocates; nothing else does. */
class CaptureSession
{
public:
    enum class Stage : int
    {
        waiting,  // made, not yet picked up by the audio thread
        running,  // the audio thread plays and records
        finished, // the whole sweep and tail were recorded
        ended,    // stopped early: cancelled, bypassed, released, or the host rendered offline
    };

    /** Throws std::invalid_argument for settings the sweep cannot be made from. */
    CaptureSession (const CaptureSettings& settings, double sampleRate, int hostOutputs);

    CaptureSession (const CaptureSession&) = delete;
    CaptureSession& operator= (const CaptureSession&) = delete;

    const CaptureSettings& GetSettings() const noexcept { return settings; }
    const vessas::ExponentialSweep& GetSweep() const noexcept { return sweep; }
    double GetSampleRate() const noexcept { return sampleRate; }
    /** The sweep and the tail after it: the samples recorded from every chosen input. */
    std::int64_t GetLength() const noexcept { return length; }

    /** Audio thread: the sweep's sample at `index`, 0 past its end. */
    float SweepSample (std::int64_t index) const noexcept
    {
        return index >= 0 && index < static_cast<std::int64_t> (sweepSamples.size())
                   ? sweepSamples[static_cast<size_t> (index)]
                   : 0.0f;
    }

    /** Audio thread: whether the host's output `channel` plays the sweep. */
    bool PlaysOn (int channel) const noexcept
    {
        return channel >= 0 && channel < static_cast<int> (playsOn.size())
               && playsOn[static_cast<size_t> (channel)];
    }

    /** The recorded channels, one per chosen input, each GetLength() long. Written by the audio
        thread while running; the message thread reads them once the stage says finished. */
    std::vector<std::vector<float>> recording;

    std::atomic<Stage> stage { Stage::waiting };
    std::atomic<bool> cancelRequested { false };
    /** How many samples of the recording are done. */
    std::atomic<std::int64_t> recorded { 0 };
    /** The largest input magnitude since the message thread last took it (exchange with 0). */
    std::atomic<float> inputPeak { 0.0f };
    /** The largest input magnitude of the whole capture. */
    std::atomic<float> capturePeak { 0.0f };

private:
    CaptureSettings settings;
    double sampleRate;
    vessas::ExponentialSweep sweep;
    std::vector<float> sweepSamples;
    std::vector<bool> playsOn;
    std::int64_t length;
};
