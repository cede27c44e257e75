#pragma once

#include "visualiser/RenderVisualiserJob.h"
#include "visualiser/VisualiserMetadata.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The spectrogram of one IR as a figure a person can read on its own: SpectrogramImage's plot
    framed by a title naming the IR, a time axis in seconds below it and a logarithmic frequency
    axis in hertz to its left, each with labelled ticks.

    Any thread; allocates; no state. Text needs a font, which the framework finds on the system.

        const auto figure = SpectrogramFigure::Draw (*visualiser.GetRender(), visualiser.GetMetadata(),
                                                     "Hall from Demo Hall (stereo)"); */
class SpectrogramFigure
{
public:
    /** One labelled tick: where it sits along its axis in plot pixels, and its value. */
    struct Tick
    {
        int pixel = 0;
        double value = 0.0;
    };

    /** The figure; an invalid image when the spectrogram cannot be drawn (see SpectrogramImage). */
    static juce::Image Draw (const Spectrogram& spectrogram, const VisualiserMetadata& metadata,
                             const juce::String& title);

    /** Frequency ticks at 1, 2 and 5 times each power of ten within what the plot shows, with the
        row (0 at the top) each falls on in a plot `height` pixels high. */
    static std::vector<Tick> FrequencyTicks (int height, double sampleRate);

    /** Time ticks at a round step giving at most about ten, with the plot column each falls on, for
        `frames` columns `secondsPerFrame` apart. */
    static std::vector<Tick> TimeTicks (int frames, double secondsPerFrame);

    /** Seconds between the plot's columns for an IR with this metadata; 0 when there are none. */
    static double SecondsPerFrame (const VisualiserMetadata& metadata);

    /** Where the plot's top-left pixel lies in the figure. */
    static constexpr int leftMargin = 84;
    static constexpr int topMargin = 40;
    static constexpr int rightMargin = 24;
    static constexpr int bottomMargin = 52;
};
