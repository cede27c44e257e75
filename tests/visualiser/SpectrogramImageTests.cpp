/*
 * Checks how a spectrogram becomes a picture. `SpectrogramImage` turns spectrogram frames into an
 * image, one column per frame and log frequency rising up the rows, and colours levels with a map
 * that lightens steadily. It writes that image to PNG and refuses empty input or bad targets
 * without touching existing files. `SpectrogramFigure` places the same plot inside margins with a
 * title and frequency and time ticks. The main render goes through the plug-in's IR engine and
 * waits for the visualiser controller. `Lightness` measures perceived lightness, so the checks
 * hold whatever hues the colour map uses. The fixture gives each test an empty folder and deletes
 * it afterwards.
 */
#include "ir/IrTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "visualiser/SpectrogramFigure.h"
#include "visualiser/SpectrogramImage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr float toneHz = 1000.0f;

/** A small room: noise decaying by 60 dB in 0.6 s over a 1 kHz ring that decays more slowly. */
Box<juce::AudioBuffer<float>> RoomIr()
{
    juce::Random random (11);
    // One second, so 48000 samples per channel.
    const int length = static_cast<int> (rate * 1.0);
    juce::AudioBuffer<float> ir (2, length);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
        {
            const auto t = static_cast<float> (i / rate);
            // The exponent reaches -3 at t = 0.6 s, so the noise falls 60 dB by then. The ring's
            // 10^-t has only fallen about 12 dB at that point. At 0.8 s the noise term is about
            // 5e-6 against about 0.003 for the ring.
            const float noise = (random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, -3.0f * t / 0.6f);
            const float ring =
                std::sin (juce::MathConstants<float>::twoPi * toneHz * t) * std::pow (10.0f, -t);
            ir.setSample (channel, i, 0.05f * noise + 0.02f * ring);
        }

    return MakeBox<juce::AudioBuffer<float>> (std::move (ir));
}

/** CIE L* of an sRGB colour, from 0 (black) to 1 (white): lightness as the eye judges it. */
float Lightness (juce::Colour colour)
{
    const auto linear = [] (float c)
    {
        // Standard sRGB decoding: a linear segment for dark values, a 2.4 power curve above.
        return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
    };
    // Relative luminance Y from the linear channels with the Rec. 709 weights.
    const float y = 0.2126f * linear (colour.getFloatRed()) + 0.7152f * linear (colour.getFloatGreen())
                    + 0.0722f * linear (colour.getFloatBlue());
    // The linear branch below 0.008856 makes black come out as exactly 0 (f = 16/116), and white
    // gives f = 1 and so 1.
    const float f = y > 0.008856f ? std::cbrt (y) : 7.787f * y + 16.0f / 116.0f;
    return (116.0f * f - 16.0f) / 100.0f;
}

float MeanLightness (const juce::Image& image, int firstColumn, int columns)
{
    double sum = 0.0;
    for (int x = firstColumn; x < firstColumn + columns; ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            sum += Lightness (image.getPixelAt (x, y));
    // `columns` must be positive, or this divides by zero.
    return static_cast<float> (sum / (columns * image.getHeight()));
}

class SpectrogramImageTest : public testing::Test
{
protected:
    // Only the unique name is used: the folder at that path is created in `SetUp`.
    juce::TemporaryFile folderName;
    // Declared after `folderName`, so it is initialised after it and can read its file.
    juce::File folder = folderName.getFile();

    // An assert here stops the test before any file work if the folder cannot be made.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (SpectrogramImageTest, DrawsARenderedIrWithTimeToTheRightAndFrequencyUpward)
{
    // The IR takes the plug-in's own road: IR engine, then the visualiser as its second listener.
    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();
    IrGraphState state;
    state.targetFormat = TargetFormat::stereo;
    state.irPath = "/room";
    state.baseIr = RoomIr();
    state.irSampleRate = rate;
    // IR and engine share one rate, so the rendered IR is not resampled.
    state.engineSampleRate = rate;
    state.reverbTime = 1.0f;
    state.resample = 100.0f;
    core.irEngine.RenderState (state);

    // The visualiser gets the IR after the engine finishes, not during `RenderState`, so the test
    // pumps until a render exists.
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return core.visualiserController.GetRender() != nullptr; }));
    const auto spectrogram = core.visualiserController.GetRender();
    const auto image =
        SpectrogramImage::Draw (*spectrogram, core.visualiserController.GetMetadata().sampleRate);

    ASSERT_TRUE (image.isValid());
    // The spectrogram stores frames as channels, so the width equals the frame count. The height
    // is fixed rather than the bin count.
    EXPECT_EQ (image.getWidth(), spectrogram->getNumChannels());
    EXPECT_EQ (image.getHeight(), SpectrogramImage::defaultHeight);

    // The room decays to the right.
    const int tenth = image.getWidth() / 10;
    // The first tenth of the columns must be at least 1.5 times as light as the last tenth.
    EXPECT_GT (MeanLightness (image, 0, tenth),
               1.5f * MeanLightness (image, image.getWidth() - tenth, tenth));

    // Where the ring outlasts the noise, its rows are the brightest, centred on 1 kHz on the log
    // scale (the loudest bins saturate, so the brightest rows form a band).
    const int column = static_cast<int> (0.8 * rate / RenderVisualiserJob::Hop (48000, rate));
    float brightest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        brightest = std::max (brightest, Lightness (image.getPixelAt (column, y)));
    double rowSum = 0.0;
    int rows = 0;
    // Every row within 0.01 of the brightest counts as part of the band, and the band's mean row
    // is taken as the ring's row.
    for (int y = 0; y < image.getHeight(); ++y)
        if (Lightness (image.getPixelAt (column, y)) >= brightest - 0.01f)
        {
            rowSum += y;
            ++rows;
        }
    const auto centre = static_cast<int> (std::lround (rowSum / rows));
    // 6% of 1 kHz is 60 Hz either way.
    EXPECT_NEAR (SpectrogramImage::FrequencyOfRow (centre, image.getHeight(), rate), toneHz, toneHz * 0.06f);
    // With 512 rows at 48000 Hz, the top row is above 20 kHz and the bottom row is below 50 Hz, so
    // frequency falls as rows go down.
    EXPECT_GT (SpectrogramImage::FrequencyOfRow (0, 512, rate), 20000.0);
    EXPECT_LT (SpectrogramImage::FrequencyOfRow (511, 512, rate), 50.0);

    // Written and read back whole.
    const auto png = folder.getChildFile ("room.png");
    ASSERT_TRUE (SpectrogramImage::WritePng (image, png).wasOk());
    const auto loaded = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded.getWidth(), image.getWidth());
    EXPECT_EQ (loaded.getHeight(), image.getHeight());
    // PNG is lossless, so a pixel read back must match in every ARGB bit.
    EXPECT_EQ (loaded.getPixelAt (3, centre).getARGB(), image.getPixelAt (3, centre).getARGB());
    // One child (room.png) means writing left no temporary file beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary left";
}

TEST_F (SpectrogramImageTest, TheColourMapGetsSteadilyLighterFromBlack)
{
    // Level 0 is near black and level 1 is nearly white.
    EXPECT_LT (Lightness (SpectrogramImage::ColourFor (0.0f)), 0.01f);
    EXPECT_GT (Lightness (SpectrogramImage::ColourFor (1.0f)), 0.9f);

    float previous = -1.0f;
    // 201 evenly spaced levels, each strictly lighter than the one before. `previous` starts at -1
    // so the first level passes, and the assert stops at the first level that fails.
    for (int step = 0; step <= 200; ++step)
    {
        const float lightness = Lightness (SpectrogramImage::ColourFor (static_cast<float> (step) / 200.0f));
        ASSERT_GT (lightness, previous) << "level " << static_cast<float> (step) / 200.0f;
        previous = lightness;
    }

    // Levels below 0 and NaN take the colour for 0, and levels above 1 take the colour for 1.
    EXPECT_EQ (SpectrogramImage::ColourFor (-3.0f), SpectrogramImage::ColourFor (0.0f));
    EXPECT_EQ (SpectrogramImage::ColourFor (std::nanf ("")), SpectrogramImage::ColourFor (0.0f));
    EXPECT_EQ (SpectrogramImage::ColourFor (7.0f), SpectrogramImage::ColourFor (1.0f));
}

TEST_F (SpectrogramImageTest, NothingToDrawOrNowhereToWriteFailsAndWritesNothing)
{
    // Zero frames of 512 bins each.
    const Spectrogram noFrames (0, 512);
    EXPECT_FALSE (SpectrogramImage::Draw (noFrames, rate).isValid());

    Spectrogram oneFrame (1, 512);
    std::fill_n (oneFrame.getWritePointer (0), 512, std::uint8_t { 200 });
    const auto image = SpectrogramImage::Draw (oneFrame, rate);
    // A single frame draws, but a sample rate of zero gives an invalid image.
    EXPECT_FALSE (SpectrogramImage::Draw (oneFrame, 0.0).isValid());

    const auto existing = folder.getChildFile ("kept.png");
    // Each failing write below must leave this file's text unchanged and add no entry to the
    // folder.
    ASSERT_TRUE (existing.replaceWithText ("earlier picture"));

    const struct
    {
        const char* name;
        juce::Image image;
        juce::File file;
    } cases[] = {
        { "empty image", SpectrogramImage::Draw (noFrames, rate), existing },
        { "missing folder", image, folder.getChildFile ("none/ir.png") },
        { "a folder", image, folder },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (SpectrogramImage::WritePng (c.image, c.file).failed()) << c.name;
        EXPECT_EQ (existing.loadFileAsString(), "earlier picture") << c.name;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.name;
    }
}

TEST (SpectrogramFigure, FramesThePlotWithATitleAndAxesThatLineUpWithIt)
{
    const auto ir = RoomIr();
    // The cancel callback always answers false, so the computation runs to the end.
    const auto spectrogram =
        RenderVisualiserJob::Compute (*ir, ir->getNumSamples(), rate, [] { return false; });
    ASSERT_NE (spectrogram, nullptr);
    VisualiserMetadata metadata;
    metadata.sampleRate = rate;
    // The time axis is derived from the base length: `SecondsPerFrame` must equal `Hop` / rate.
    metadata.baseIrLengthSamples = ir->getNumSamples();

    const auto plot = SpectrogramImage::Draw (*spectrogram, rate);
    const auto figure = SpectrogramFigure::Draw (*spectrogram, metadata, "Room");
    ASSERT_TRUE (figure.isValid());
    constexpr int left = SpectrogramFigure::leftMargin, top = SpectrogramFigure::topMargin;
    ASSERT_EQ (figure.getWidth(), left + plot.getWidth() + SpectrogramFigure::rightMargin);
    ASSERT_EQ (figure.getHeight(), top + plot.getHeight() + SpectrogramFigure::bottomMargin);

    // Top-left, an interior point and bottom-right of the plot must appear unchanged in the
    // figure, shifted by the left and top margins.
    for (const auto& [x, y] :
         { std::pair { 0, 0 }, { 100, 250 }, { plot.getWidth() - 1, plot.getHeight() - 1 } })
        EXPECT_EQ (figure.getPixelAt (left + x, top + y).getARGB(), plot.getPixelAt (x, y).getARGB())
            << x << ", " << y;

    // Frequency: 1, 2 and 5 times each power of ten that the plot shows, rows falling as they rise,
    // and the 1 kHz tick where the plot draws a 1 kHz ring.
    const auto frequencies = SpectrogramFigure::FrequencyTicks (plot.getHeight(), rate);
    std::vector<double> hertz;
    for (const auto& tick : frequencies)
        hertz.push_back (tick.value);
    // Only 1-2-5 values inside the plot's range appear. The plot spans below 50 Hz to above 20
    // kHz, giving nine ticks.
    EXPECT_EQ (hertz, (std::vector<double> { 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }));
    // Higher frequencies sit on smaller row numbers, nearer the top.
    for (size_t i = 1; i < frequencies.size(); ++i)
        EXPECT_LT (frequencies[i].pixel, frequencies[i - 1].pixel);
    const auto kilohertz =
        std::find_if (frequencies.begin(), frequencies.end(), [] (auto t) { return t.value == 1000.0; });
    // The tick's row must map back to within 0.5% of 1 kHz.
    EXPECT_NEAR (SpectrogramImage::FrequencyOfRow (kilohertz->pixel, plot.getHeight(), rate), 1000.0,
                 1000.0 * 0.005);

    // Time: a round step from 0, each tick at its own time's column.
    const double secondsPerFrame = SpectrogramFigure::SecondsPerFrame (metadata);
    EXPECT_DOUBLE_EQ (secondsPerFrame, RenderVisualiserJob::Hop (ir->getNumSamples(), rate) / rate);
    const auto times = SpectrogramFigure::TimeTicks (plot.getWidth(), secondsPerFrame);
    // Between 5 and 11 time ticks, the first at zero. Each tick's column times the frame length is
    // within half a frame of its labelled time.
    ASSERT_GE (times.size(), 5u);
    EXPECT_LE (times.size(), 11u);
    EXPECT_EQ (times[0].value, 0.0);
    for (const auto& tick : times)
        EXPECT_NEAR (tick.pixel * secondsPerFrame, tick.value, secondsPerFrame / 2.0) << tick.value;

    // Text is drawn where the title and the labels go, and nowhere else in the margins' corners.
    const auto inkIn = [&figure] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += Lightness (figure.getPixelAt (x, y)) > 0.5f ? 1 : 0;
        return count;
    };
    // The title band spans the plot's width above it.
    EXPECT_GT (inkIn ({ left, 0, plot.getWidth(), top }), 20) << "title";
    // A 16-pixel-high band centred on the 1 kHz tick's row, in the left margin from x = 24 to 10
    // pixels short of the plot.
    EXPECT_GT (inkIn ({ 24, top + kilohertz->pixel - 8, left - 34, 16 }), 10) << "the 1k label";
    // A 40-pixel-wide box under the plot, centred on the second time tick.
    EXPECT_GT (inkIn ({ left + times[1].pixel - 20, top + plot.getHeight() + 6, 40, 16 }), 10)
        << "a time label";
    // The top-left 20 × 20 corner holds no text.
    EXPECT_EQ (inkIn ({ 0, 0, 20, 20 }), 0);

    // A spectrogram with no frames gives no figure.
    EXPECT_FALSE (SpectrogramFigure::Draw (Spectrogram (0, 512), metadata, "Room").isValid());
}
