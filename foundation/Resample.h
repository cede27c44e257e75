#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** How Resample interpolates. */
enum class ResampleMode
{
    /** Windowed-sinc interpolation alone: for changing the sample rate of a base IR. */
    plain,
    /** A second-order low-pass below the new Nyquist frequency, then 5-point Lagrange interpolation:
        for stretching or compressing an IR in time. */
    filtered,
};

/** No output holds more samples than this, over all its channels (256 MB of floats). */
inline constexpr int maximumResampledSamples = 1 << 26;

/** Resamples every channel of `source` into `output`, reading `ratio` source samples per output
    sample: the output holds ceil(L / ratio) samples (the ratio and the division in single
    precision), the last one silent when L / ratio is not whole, and never more than
    maximumResampledSamples over all channels. A ratio of exactly 1 copies.
    `sampleRate` is the source's rate, used to place the filtered mode's cut-off.

    Offline; allocates; any worker thread. */
void Resample (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output, float ratio,
               float sampleRate, ResampleMode mode);
