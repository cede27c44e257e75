#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/SavedState.h"

#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
using namespace IrTestSupport;

constexpr double rate = 48000.0;

juce::AudioProcessor::BusesLayout Layout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

/** A processor with its library in a temporary folder, fully wet, and a user vessa holding a
    stereo IR ("Hall", one two-channel file) and a quadraphonic one ("Quad", one four-channel file). */
struct HostSeamTest : testing::Test
{
    void SetUp() override
    {
        for (const auto& [name, channels] : { std::pair<const char*, int> { "Hall", 2 }, { "Quad", 4 } })
        {
            juce::AudioBuffer<float> ir (channels, 4800);
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < ir.getNumSamples(); ++i)
                    ir.setSample (channel, i,
                                  std::exp (-0.001f * static_cast<float> (i))
                                      * (i % (3 + channel) == 0 ? 0.4f : -0.1f));
            const auto folder = vessa.Get().getChildFile ("impulse_responses").getChildFile (name);
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (WriteAudioFile (folder.getChildFile ("centre.wav"), ir, rate));
        }

        *core.parameters.dryWetMix = 100.0f;
        core.irEngine.AddListener (&recorder);
    }

    void TearDown() override { core.irEngine.RemoveListener (&recorder); }

    IrSelection Select (const char* name, ChannelFormat format, TargetFormat target) const
    {
        return LibraryTestSupport::UserIrSelection (vessa.Get(), "Seams", name, format, target);
    }

    IrSelection Hall() const { return Select ("Hall", ChannelFormat::stereo, TargetFormat::stereo); }
    IrSelection Quad() const
    {
        return Select ("Quad", ChannelFormat::quadraphonic, TargetFormat::quadraphonic);
    }

    void Prepare (const Set& input, const Set& output, int blockSize = 256)
    {
        ASSERT_TRUE (processor.setBusesLayout (Layout (input, output)));
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        preparedBlockSize = blockSize;
    }

    /** One block of `samples`, its input a constant on every input channel; the output must be
        finite and bounded whatever state the plug-in is in. */
    juce::AudioBuffer<float> Process (int samples, float input = 0.0f, bool bypassed = false)
    {
        const auto channels =
            std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        for (int channel = 0; channel < processor.getTotalNumInputChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), input, samples);

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                EXPECT_TRUE (std::isfinite (sample) && std::abs (sample) < 100.0f)
                    << "channel " << channel << ", sample " << i;
            }

        return buffer;
    }

    bool LoadAndSettle (const IrSelection& selection)
    {
        std::optional<bool> loaded;
        core.loadController.Load (selection, [&] (bool success) { loaded = success; });
        return PumpUntil ([&] { return loaded.has_value() && Settle(); }) && *loaded;
    }

    /** Runs silence as a host keeps doing, until nothing is left on its way to the audio thread. */
    bool Settle()
    {
        return PumpUntil (
            [&]
            {
                Process (preparedBlockSize);
                return core.IsSettled();
            });
    }

    /** After a prepare the gains fade in over a tenth of a second: this runs past it. */
    void FadeIn()
    {
        for (int done = 0; done < static_cast<int> (0.2 * rate); done += preparedBlockSize)
            Process (preparedBlockSize);
    }

    /** The first output channel's answer to an impulse on every input, from silence. */
    std::vector<float> ImpulseResponse (int length)
    {
        FadeIn();
        core.audioGraph.Reset();
        std::vector<float> response;
        for (int start = 0; start < length; start += preparedBlockSize)
        {
            const auto channels =
                std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, preparedBlockSize);
            buffer.clear();
            if (start == 0)
                for (int channel = 0; channel < processor.getTotalNumInputChannels(); ++channel)
                    buffer.setSample (channel, 0, 1.0f);
            processor.processBlock (buffer, midi);
            response.insert (response.end(), buffer.getReadPointer (0),
                             buffer.getReadPointer (0) + preparedBlockSize);
        }
        return response;
    }

    static float Energy (const std::vector<float>& signal)
    {
        float sum = 0.0f;
        for (const auto sample : signal)
            sum += sample * sample;
        return sum;
    }

    LibraryTestSupport::TemporaryFolder vessasFolder, vessa;
    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    PluginCore& core = processor.GetCore();
    RenderRecorder recorder;
    juce::MidiBuffer midi;
    int preparedBlockSize = 256;
};
} // namespace

TEST_F (HostSeamTest, ALayoutChangeNeverLetsAConvolverReachChannelsTheHostLacks)
{
    // A quadraphonic IR playing; the host restores a project that chose a stereo IR and switches to
    // stereo before that load has finished.
    Prepare (Set::quadraphonic(), Set::quadraphonic());
    ASSERT_TRUE (LoadAndSettle (Quad()));

    juce::MemoryBlock chunk;
    {
        AudioPluginAudioProcessor other { vessasFolder.Get() };
        SavedState::Write (other.GetCore().parameterState, nlohmann::json (Hall()), chunk);
    }
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    Prepare (Set::stereo(), Set::stereo());
    Process (256, 0.5f);
    ASSERT_TRUE (Settle());
    EXPECT_GT (Energy (ImpulseResponse (4096)), 0.0f) << "the restored stereo IR plays";

    // A stereo IR still being built when the host goes mono.
    // The recorder hears each render just after the audio engine started building its convolver
    // (a small IR's build may already be done by then; most runs catch it under way).
    bool preparedDuringBuild = false;
    recorder.onRender = [&]
    {
        if (!preparedDuringBuild)
        {
            preparedDuringBuild = true;
            Prepare (Set::mono(), Set::mono());
        }
    };
    *core.parameters.predelay = 30.0f;
    ASSERT_TRUE (PumpUntil ([&] { return preparedDuringBuild; }, 5000));
    recorder.onRender = nullptr;
    for (int block = 0; block < 40; ++block)
    {
        Process (256, 0.5f);
        Pump (1);
    }
    ASSERT_TRUE (Settle());
}

TEST_F (HostSeamTest, TheReverbComesBackAfterALayoutRoundTrip)
{
    Prepare (Set::stereo(), Set::stereo());
    ASSERT_TRUE (LoadAndSettle (Hall()));
    const auto before = ImpulseResponse (4096);
    ASSERT_GT (Energy (before), 0.0f);

    Prepare (Set::mono(), Set::mono());
    ASSERT_TRUE (Settle());
    Prepare (Set::stereo(), Set::stereo());
    ASSERT_TRUE (Settle());

    const auto after = ImpulseResponse (4096);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR (after[i], before[i], 1.0e-5f) << "sample " << i;
}

TEST_F (HostSeamTest, BlocksLargerThanAnnouncedSoundLikeTheAnnouncedOnes)
{
    *core.parameters.dryWetMix = 50.0f;
    Prepare (Set::stereo(), Set::stereo(), 256);
    ASSERT_TRUE (LoadAndSettle (Hall()));

    // The same input, once in announced blocks and once in one block four times larger.
    FadeIn();
    core.audioGraph.Reset();
    std::vector<float> small;
    for (int block = 0; block < 4; ++block)
    {
        const auto out = Process (256, 0.25f);
        small.insert (small.end(), out.getReadPointer (0), out.getReadPointer (0) + 256);
    }

    core.audioGraph.Reset();
    const auto large = Process (1024, 0.25f);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (large.getSample (0, i), small[static_cast<size_t> (i)], 1.0e-5f) << "sample " << i;
}

TEST_F (HostSeamTest, BypassPassesTheDryInputToEveryOutputAndReturnsWithoutAStaleTail)
{
    Prepare (Set::mono(), Set::stereo());
    ASSERT_TRUE (LoadAndSettle (Hall()));

    // Loud input, then bypass: the dry signal reaches both sides.
    Process (256, 0.5f);
    const auto bypassed = Process (256, 0.25f, true);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (bypassed.getSample (channel, 100), 0.25f) << "channel " << channel;

    // Re-renders finishing while bypassed must not pile up convolvers for the audio thread.
    for (int move = 1; move <= 20; ++move)
    {
        *core.parameters.predelay = static_cast<float> (move);
        ASSERT_TRUE (PumpUntil (
            [&]
            {
                return !core.parameterWatcher.HasPendingChange() && !core.irController.IsRenderPending()
                       && !core.irEngine.IsLoading() && !core.convolutionEngine.IsLoading();
            }));
        Process (256, 0.0f, true);
    }

    // Back from bypass on silence: what rang before the bypass must not come back.
    const auto resumed = Process (256, 0.0f);
    EXPECT_EQ (resumed.getMagnitude (0, 256), 0.0f);
    ASSERT_TRUE (Settle());
}

TEST_F (HostSeamTest, AProjectRemembersAnIrThatCouldNotBeLoaded)
{
    Prepare (Set::stereo(), Set::stereo());
    auto moved = Hall();
    moved.vessa.pathAttribute = "/a/folder/that/was/moved";

    juce::MemoryBlock chunk;
    {
        AudioPluginAudioProcessor other { vessasFolder.Get() };
        SavedState::Write (other.GetCore().parameterState, nlohmann::json (moved), chunk);
    }
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_TRUE (PumpUntil ([&] { return core.loadController.IsIdle(); }));
    ASSERT_FALSE (core.loadController.GetCurrentIr().has_value());

    // Saved again, the project still names the IR the user chose.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    AudioPluginAudioProcessor reopened { vessasFolder.Get() };
    const auto selection = SavedState::Read (reopened.GetCore().parameterState, saved.getData(),
                                             static_cast<int> (saved.getSize()));
    ASSERT_TRUE (selection.has_value());
    EXPECT_EQ (selection->get<IrSelection>(), moved);

    // A choice that then loads replaces it.
    ASSERT_TRUE (LoadAndSettle (Hall()));
    EXPECT_EQ (core.loadController.GetSavedIr(), std::optional<IrSelection> (Hall()));
}

TEST_F (HostSeamTest, TheTailIsTheLengthOfTheIrInUse)
{
    Prepare (Set::stereo(), Set::stereo());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    ASSERT_TRUE (LoadAndSettle (Hall()));
    ASSERT_FALSE (recorder.renders.empty());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), recorder.renders.back().ir->getNumSamples() / rate);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}
