#pragma once

#include "visualiser/RenderVisualiserJob.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a byte spectrogram as a picture a person can read: time to the right (one column per
    frame), frequency upward on a logarithmic scale from the first bin above DC to the highest bin,
    and level in decibels through a perceptual colour map that runs from black (silence, or more
    than dynamicRangeDecibels below full scale) through purple and orange to pale yellow (full
    scale).

    Any thread; allocates; no state.

        const auto image = SpectrogramImage::Draw (*visualiser.GetRender(),
   visualiser.GetMetadata().sampleRate); const auto written = SpectrogramImage::WritePng (image, juce::File
   ("ir.png")); */
class SpectrogramImage
{
public:
    /** A picture `height` pixels high and one pixel wide per frame; an invalid image when the
        spectrogram has no frames or the rate is not positive. */
    static juce::Image Draw (const Spectrogram& spectrogram, double sampleRate, int height = defaultHeight);

    /** Writes `image` as PNG. The file is replaced only once the whole picture is written, so a
        failure leaves whatever was there before. */
    static juce::Result WritePng (const juce::Image& image, const juce::File& file);

    /** The colour of a level from 0 (silence) to 1 (full scale); levels outside are clamped. */
    static juce::Colour ColourFor (float level) noexcept;

    /** The frequency in hertz that row `row` (0 at the top) shows. */
    static double FrequencyOfRow (int row, int height, double sampleRate) noexcept;

    static constexpr int defaultHeight = 512;
    /** Bytes hold magnitude × 255, so the quietest non-zero byte is 48 dB down; a little more keeps it
        off black. */
    static constexpr float dynamicRangeDecibels = 54.0f;
};
