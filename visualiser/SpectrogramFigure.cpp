/*
 * Turns a byte spectrogram into a standalone labelled image. Draw gets the plot from
 * SpectrogramImage::Draw, places it inside the margins of a larger RGB image, then adds a frame, a
 * title, tick marks with labels, and axis captions. Frequency ticks use RowOfFrequency, which
 * assumes SpectrogramImage spaces its rows logarithmically. Time ticks rely on SecondsPerFrame,
 * which uses the same Hop as RenderVisualiserJob so that ticks line up with the job's frames.
 */
#include "visualiser/SpectrogramFigure.h"

#include "visualiser/SpectrogramImage.h"

#include <array>
#include <cmath>

namespace
{
const juce::Colour background { 0xff101014 };
const juce::Colour ink { 0xffe8e8e8 };
const juce::Colour faintInk { 0xff9a9aa0 };
constexpr int tickLength = 5;

juce::String FrequencyLabel (double hertz)
{
    // For example, 1500 gives "1.5k", 2000 gives "2k" because the remainder is zero, 20000 gives
    // "20k" and 500 gives "500".
    if (hertz >= 1000.0)
        return juce::String (hertz / 1000.0, hertz >= 10000.0 || std::fmod (hertz, 1000.0) == 0.0 ? 0 : 1)
               + "k";

    return juce::String (juce::roundToInt (hertz));
}

juce::String SecondsLabel (double seconds, double step)
{
    // Steps of a second or more show whole seconds, steps from 0.1 show one decimal, and smaller
    // steps show two.
    const int decimals = step >= 1.0 ? 0 : (step >= 0.1 ? 1 : 2);
    return juce::String (seconds, decimals);
}

/** The row of a plot `height` pixels high that shows `hertz`, inverse of FrequencyOfRow. */
double RowOfFrequency (double hertz, int height, double sampleRate)
{
    const double lowest = SpectrogramImage::FrequencyOfRow (height - 1, height, sampleRate);
    const double highest = SpectrogramImage::FrequencyOfRow (0, height, sampleRate);
    // upward is 0 at the lowest frequency and 1 at the highest, so those land on the bottom row,
    // height - 1, and on row 0.
    const double upward = std::log (hertz / lowest) / std::log (highest / lowest);
    return (1.0 - upward) * (height - 1);
}
} // namespace

double SpectrogramFigure::SecondsPerFrame (const VisualiserMetadata& metadata)
{
    // A rate that is zero, negative or not a number gives 0, and Draw treats that as undrawable.
    if (!(metadata.sampleRate > 0.0))
        return 0.0;

    // For example, a 48000-sample base IR at 48 kHz gives a hop of 117, so 117 / 48000 ≈ 0.0024 s
    // per column.
    return RenderVisualiserJob::Hop (metadata.baseIrLengthSamples, metadata.sampleRate) / metadata.sampleRate;
}

std::vector<SpectrogramFigure::Tick> SpectrogramFigure::FrequencyTicks (int height, double sampleRate)
{
    std::vector<Tick> ticks;

    // With a single row, lowest and highest come from the same row, and the logarithm in
    // RowOfFrequency would divide by zero.
    if (height < 2 || !(sampleRate > 0.0))
        return ticks;

    const double lowest = SpectrogramImage::FrequencyOfRow (height - 1, height, sampleRate);
    const double highest = SpectrogramImage::FrequencyOfRow (0, height, sampleRate);

    // Only multiples between lowest and highest are kept; a range of about 30 Hz to 24 kHz gives
    // 50, 100, 200, 500, …, 20000.
    for (double decade = 1.0; decade <= highest; decade *= 10.0)
        for (const double multiple : { 1.0, 2.0, 5.0 })
        {
            const double hertz = decade * multiple;

            if (hertz >= lowest && hertz <= highest)
                ticks.push_back ({ juce::roundToInt (RowOfFrequency (hertz, height, sampleRate)), hertz });
        }

    return ticks;
}

std::vector<SpectrogramFigure::Tick> SpectrogramFigure::TimeTicks (int frames, double secondsPerFrame)
{
    std::vector<Tick> ticks;

    if (frames < 1 || !(secondsPerFrame > 0.0))
        return ticks;

    const double duration = frames * secondsPerFrame;
    constexpr std::array<double, 12> steps {
        0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0
    };
    double step = steps.back();

    // The first step that gives at most ten intervals wins: for 1024 columns of 0.0024 s (about
    // 2.5 s), 0.2 gives 12.5 intervals but 0.25 gives 9.98. Anything longer than 200 s keeps the
    // 20 s step.
    for (const auto candidate : steps)
        if (duration / candidate <= 10.0)
        {
            step = candidate;
            break;
        }

    // Ticks start at zero and stop at the first one whose rounded column falls outside the plot.
    for (int index = 0;; ++index)
    {
        const double seconds = index * step;
        const auto column = juce::roundToInt (seconds / secondsPerFrame);

        if (column >= frames)
            break;

        ticks.push_back ({ column, seconds });
    }

    return ticks;
}

juce::Image SpectrogramFigure::Draw (const Spectrogram& spectrogram, const VisualiserMetadata& metadata,
                                     const juce::String& title)
{
    const auto plot = SpectrogramImage::Draw (spectrogram, metadata.sampleRate);
    const double secondsPerFrame = SecondsPerFrame (metadata);

    if (!plot.isValid() || !(secondsPerFrame > 0.0))
        return {};

    const int width = leftMargin + plot.getWidth() + rightMargin;
    const int height = topMargin + plot.getHeight() + bottomMargin;
    juce::Image figure (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (figure);
    g.fillAll (background);
    g.drawImageAt (plot, leftMargin, topMargin);

    const juce::Rectangle<int> area (leftMargin, topMargin, plot.getWidth(), plot.getHeight());
    const juce::Font labelFont (13.0f);
    const juce::Font captionFont (14.0f);

    g.setColour (faintInk);
    g.drawRect (area.expanded (1), 1);

    // Title: which IR this is.
    g.setColour (ink);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawFittedText (title, area.getX(), 0, area.getWidth(), topMargin, juce::Justification::centred, 1);

    // Frequency axis, logarithmic as the plot is drawn.
    g.setFont (labelFont);
    for (const auto& tick : FrequencyTicks (plot.getHeight(), metadata.sampleRate))
    {
        const int y = area.getY() + tick.pixel;
        g.setColour (faintInk);
        g.drawHorizontalLine (y, static_cast<float> (area.getX() - tickLength - 1),
                              static_cast<float> (area.getX() - 1));
        g.setColour (ink);
        // Each label is a 16-pixel box from 8 above the tick, right-aligned just short of the tick
        // mark.
        g.drawText (FrequencyLabel (tick.value), 0, y - 8, area.getX() - tickLength - 4, 16,
                    juce::Justification::centredRight, false);
    }

    // Time axis.
    const auto timeTicks = TimeTicks (plot.getWidth(), secondsPerFrame);
    // The step from the first two ticks sets the label decimals; with a single tick the default of
    // 1 gives whole seconds.
    const double step = timeTicks.size() > 1 ? timeTicks[1].value - timeTicks[0].value : 1.0;
    for (const auto& tick : timeTicks)
    {
        const int x = area.getX() + tick.pixel;
        g.setColour (faintInk);
        g.drawVerticalLine (x, static_cast<float> (area.getBottom() + 1),
                            static_cast<float> (area.getBottom() + 1 + tickLength));
        g.setColour (ink);
        g.drawText (SecondsLabel (tick.value, step), x - 30, area.getBottom() + tickLength + 2, 60, 16,
                    juce::Justification::centred, false);
    }

    g.setFont (captionFont);
    g.setColour (ink);
    g.drawText ("Time (s)", area.getX(), height - 22, area.getWidth(), 18, juce::Justification::centred,
                false);

    // The frequency caption reads upward along the left edge.
    {
        // The saved state undoes the rotation afterwards. The transform maps (x, y) to (y, bottom
        // − x), so the caption box runs up the plot's height and sits 4 to 22 pixels from the left
        // edge.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                            .translated (0.0f, static_cast<float> (area.getBottom())));
        g.drawText ("Frequency (Hz)", 0, 4, area.getHeight(), 18, juce::Justification::centred, false);
    }

    return figure;
}
