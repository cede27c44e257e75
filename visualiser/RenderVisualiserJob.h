#pragma once

#include "foundation/Box.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/** A byte spectrogram: one channel per time frame, one sample per frequency bin (512 of them, bin 0
    first), each the bin's magnitude × 255 as an unsigned byte. */
using Spectrogram = juce::AudioBuffer<std::uint8_t>;

/** Computes the spectrogram of one rendered IR on the visualiser's pool.

    Frames are 1024 apart across twice the base IR plus half a second (the longest a rendered IR can
    grow), so the page's picture is about 1024 frames wide whatever the IR; each frame is the
    magnitude spectrum of a Hann-windowed 1024-point slice of the IR's channels summed. A magnitude
    of 1.0 or more is stored as 255: wrapping would draw the loudest bins as silence.

    Runs on a pool thread; allocates. A job asked to stop drops its result. */
class RenderVisualiserJob final : public juce::ThreadPoolJob
{
public:
    using Completion = std::function<void (Box<Spectrogram> spectrogram)>;

    RenderVisualiserJob (Box<juce::AudioBuffer<float>> ir, std::int32_t baseLength, double sampleRate,
                         Completion completion);

    JobStatus runJob() override;

    static constexpr int binsPerFrame = 512;

    /** Samples between frame starts for a base IR of `baseLength` samples at `sampleRate`. */
    static int Hop (std::int32_t baseLength, double sampleRate);
    /** FFT length for `hop`: 1024 unless frames lie hundreds of thousands of samples apart. */
    static int AnalysisSize (int hop);
    /** Frames for an IR of `length` samples; none when the hop is 0. */
    static int FrameCount (int length, int hop);

    /** The whole computation; returns null as soon as `shouldStop` answers true. */
    static Box<Spectrogram> Compute (const juce::AudioBuffer<float>& ir, std::int32_t baseLength,
                                     double sampleRate, const std::function<bool()>& shouldStop);

private:
    Box<juce::AudioBuffer<float>> ir;
    std::int32_t baseLength;
    double sampleRate;
    Completion completion;
};
