/*
 * Checks how the visualiser turns an IR into a spectrogram. Frames are `Hop` samples apart,
 * derived from the base IR length counted at the engine rate. The analysis size follows from the
 * hop, and each frame keeps 512 byte bins that saturate at 255. Stereo IRs are summed before
 * analysis. A newer render request replaces a running one, so only the newer result and one update
 * signal appear. `RenderAndWait` drives the controller the way the plug-in does, and the `Compute`
 * cases call the job directly.
 */
#include "ir/IrTestSupport.h"
#include "visualiser/VisualiserController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** A state whose base IR has `baseSamples` samples at `irRate`, rendered at `engineRate`. */
IrGraphState StateWithBase (int baseSamples, double irRate = rate, double engineRate = rate)
{
    IrGraphState state;
    // Only this buffer's length matters here; the audio analysed is passed to `RenderFinished`
    // separately.
    state.baseIr = MakeBox<juce::AudioBuffer<float>> (1, baseSamples);
    state.irSampleRate = irRate;
    state.engineSampleRate = engineRate;
    return state;
}

/** A sine centred on `bin` of a 1024-point analysis at `rate`, in `channels` channels. */
Box<juce::AudioBuffer<float>> Sine (float bin, float amplitude, int samples, int channels = 1)
{
    juce::AudioBuffer<float> ir (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            ir.setSample (
                channel, i,
                amplitude
                    * std::sin (juce::MathConstants<float>::twoPi * bin * static_cast<float> (i) / 1024.0f));
    return MakeBox<juce::AudioBuffer<float>> (std::move (ir));
}

Box<Spectrogram> RenderAndWait (VisualiserController& visualiser, const IrGraphState& state,
                                const Box<juce::AudioBuffer<float>>& ir)
{
    visualiser.RenderFinished (state, ir);
    EXPECT_TRUE (IrTestSupport::PumpUntil ([&] { return !visualiser.IsRendering(); }));
    // May be null if no render has ever finished.
    return visualiser.GetRender();
}

int LoudestBin (const Spectrogram& spectrogram, int frame)
{
    const auto* bytes = spectrogram.getReadPointer (frame);
    // Index of the largest byte among the frame's bins.
    return static_cast<int> (std::max_element (bytes, bytes + spectrogram.getNumSamples()) - bytes);
}
} // namespace

TEST (VisualiserController, FramesAreSpacedByTheBaseLengthAndHold512Bins)
{
    // A one-second base at 48000 Hz gives a hop of 117 and a 1024-point analysis.
    EXPECT_EQ (RenderVisualiserJob::Hop (48000, rate), 117);
    EXPECT_EQ (RenderVisualiserJob::AnalysisSize (117), 1024);
    // Frames start at 0, 117, …, 512 × 117 = 59904, all below 60000, so there are 513. A hop of 0
    // gives none.
    EXPECT_EQ (RenderVisualiserJob::FrameCount (60000, 117), 513);
    EXPECT_EQ (RenderVisualiserJob::FrameCount (60000, 0), 0);

    VisualiserController visualiser;
    const auto render = RenderAndWait (visualiser, StateWithBase (48000), Sine (10.0f, 0.01f, 60000));
    ASSERT_NE (render, nullptr);
    EXPECT_EQ (render->getNumChannels(), 513);
    EXPECT_EQ (render->getNumSamples(), 512);

    const auto metadata = visualiser.GetMetadata();
    EXPECT_EQ (metadata.sampleRate, rate);
    EXPECT_EQ (metadata.baseIrLengthSamples, 48000);
    // The JSON keys come out in alphabetical order and the rate serialises as a double.
    EXPECT_EQ (nlohmann::json (metadata).dump(), R"({"baseIrLengthSamples":48000,"sampleRate":48000.0})");
}

TEST (VisualiserController, TheBaseLengthIsCountedAtTheEngineRate)
{
    const struct
    {
        int baseSamples;
        double irRate, engineRate;
        int expected;
    } cases[] = {
        { 48000, 48000.0, 48000.0, 48000 },
        { 1000, 44100.0, 48000.0, 1089 }, // 1088.4 rounds up
        { 96000, 96000.0, 48000.0, 48000 },
        { 500, 0.0, 48000.0, 500 }, // no usable IR rate: the length as it stands
    };

    for (const auto& c : cases)
        EXPECT_EQ (VisualiserMetadata::BaseLengthAtEngineRate (
                       StateWithBase (c.baseSamples, c.irRate, c.engineRate)),
                   c.expected)
            << c.baseSamples << " at " << c.irRate;
}

TEST (VisualiserController, ASinePeaksInItsBinAndLoudBinsSaturate)
{
    const struct
    {
        float bin;
        float amplitude;
        std::int32_t baseLength;
        // Which bin must be loudest, and for saturating rows the byte expected there.
        std::uint8_t peak; // 0: only the position is checked
    } cases[] = {
        { 37.0f, 0.001f, 48000, 0 },
        { 300.0f, 0.001f, 48000, 0 },
        // A magnitude of 512: the byte would wrap to 0 without the clamp.
        { 100.0f, 1.0f, 48000, 255 },
        // A base IR of hours gives a 2048-point analysis, read back at every second bin.
        { 100.0f, 0.001f, 300000000, 0 },
    };

    for (const auto& c : cases)
    {
        // The base length, not the 20000-sample IR, sets the hop and so the analysis size.
        const auto spectrogram = RenderVisualiserJob::Compute (*Sine (c.bin, c.amplitude, 20000),
                                                               c.baseLength, rate, [] { return false; });
        ASSERT_NE (spectrogram, nullptr);
        ASSERT_GT (spectrogram->getNumChannels(), 0);
        const auto bin = static_cast<int> (c.bin);

        if (c.peak != 0)
        {
            // The window's main lobe saturates too; the skirts stay below.
            EXPECT_EQ (spectrogram->getSample (0, bin), c.peak);
            EXPECT_LT (spectrogram->getSample (0, bin + 4), c.peak);
        }
        else
        {
            EXPECT_EQ (LoudestBin (*spectrogram, 0), bin) << c.bin;
            // A byte above 50 at the tone's bin shows a real peak, not noise.
            EXPECT_GT (spectrogram->getSample (0, bin), 50) << "clearly above the floor";
        }
    }

    // A base of 300000000 samples selects the 2048-point analysis used in the last row.
    EXPECT_EQ (RenderVisualiserJob::AnalysisSize (RenderVisualiserJob::Hop (300000000, rate)), 2048);
}

TEST (VisualiserController, AStereoIrIsAnalysedAsTheSumOfItsChannels)
{
    // Opposed channels: analysing each and adding the magnitudes would show three times as much.
    juce::AudioBuffer<float> stereo (2, 30000);
    stereo.copyFrom (0, 0, *Sine (40.0f, 0.002f, 30000), 0, 0, 30000);
    // The channels are +0.002 and -0.001 of the same sine, so their sum equals the 0.001 sine used
    // for `fromSum`.
    stereo.copyFrom (1, 0, *Sine (40.0f, -0.001f, 30000), 0, 0, 30000);

    const auto never = []
    {
        return false;
    };
    const auto fromStereo = RenderVisualiserJob::Compute (stereo, 48000, rate, never);
    const auto fromSum = RenderVisualiserJob::Compute (*Sine (40.0f, 0.001f, 30000), 48000, rate, never);
    const auto fromLeft = RenderVisualiserJob::Compute (*Sine (40.0f, 0.002f, 30000), 48000, rate, never);

    ASSERT_EQ (fromStereo->getNumChannels(), fromSum->getNumChannels());
    // Every frame and bin of the stereo result must be within one byte of the mono sum.
    for (int frame = 0; frame < fromStereo->getNumChannels(); ++frame)
        for (int bin = 0; bin < 512; ++bin)
            ASSERT_NEAR (fromStereo->getSample (frame, bin), fromSum->getSample (frame, bin), 1)
                << frame << ", " << bin;

    EXPECT_LT (fromStereo->getSample (0, 40), fromLeft->getSample (0, 40));
}

TEST (VisualiserController, ANewerIrSupersedesAJobStillRunning)
{
    VisualiserController visualiser;
    int updates = 0;
    // The scoped connection drops the slot when the test ends, before the captured `updates` goes
    // away.
    const boost::signals2::scoped_connection connection =
        visualiser.renderUpdated.connect ([&] { ++updates; });

    // With no base IR at a rate of 1024 Hz every sample starts a frame: 150000 frames of work.
    juce::AudioBuffer<float> longIr (1, 150000);
    longIr.clear();
    visualiser.RenderFinished (StateWithBase (0, 1024.0, 1024.0), MakeBox<juce::AudioBuffer<float>> (longIr));
    // Sent straight after the long job, while it is still running.
    visualiser.RenderFinished (StateWithBase (48000), Sine (10.0f, 0.01f, 60000));

    // A longer wait limit than the default, because the long job must first notice it was
    // superseded.
    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return !visualiser.IsRendering(); }, 5000))
        << "the superseded job stops at its next frame";
    // Extra pumping gives any late signal from the superseded job time to arrive, so `updates` ==
    // 1 proves it never published.
    IrTestSupport::Pump (50);

    ASSERT_NE (visualiser.GetRender(), nullptr);
    // 513 frames is the newer IR's count from the first test.
    EXPECT_EQ (visualiser.GetRender()->getNumChannels(), 513) << "only the newer spectrogram";
    EXPECT_EQ (updates, 1);
    EXPECT_EQ (visualiser.GetMetadata().baseIrLengthSamples, 48000);
}

TEST (VisualiserController, BeforeAnyIrThereIsNoSpectrogramAndTheDefaultMetadata)
{
    VisualiserController visualiser;
    EXPECT_EQ (visualiser.GetRender(), nullptr);
    // Before any render, the metadata holds 8000 Hz and a zero length.
    EXPECT_EQ (visualiser.GetMetadata().sampleRate, 8000.0);
    EXPECT_EQ (visualiser.GetMetadata().baseIrLengthSamples, 0);

    // An empty IR gives a spectrogram without frames: an empty body, not a stale one.
    RenderAndWait (visualiser, StateWithBase (48000), Sine (10.0f, 0.01f, 60000));
    const auto empty =
        RenderAndWait (visualiser, StateWithBase (0), MakeBox<juce::AudioBuffer<float>> (2, 0));
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getNumChannels(), 0);
}
