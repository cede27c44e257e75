/*
 * Drives one processor through thousands of randomly chosen host calls: re-preparing with other
 * layouts, rates and block sizes, releasing, saving and restoring state, loading IRs, moving
 * parameters, and processing blocks of odd sizes, some of them bypassed. Every output sample must
 * stay finite and below 1000 in magnitude. After the random steps the test prepares a known stereo
 * setup, loads an IR never loaded before and checks that an impulse through the processor
 * reproduces, within 1e-5, the IR the engine reported rendering. The seed can be set from the
 * environment, so a failing run can be replayed.
 */
#include "plugin/AudioPluginAudioProcessor.h"

#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace
{
using Set = juce::AudioChannelSet;
using namespace IrTestSupport;

// A layout with exactly one input bus and one output bus, the form every layout below takes.
juce::AudioProcessor::BusesLayout Layout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

/** The seed comes from VESSAS_SEED when set, so a failure printed by CI can be replayed. */
std::uint32_t Seed()
{
    // The text is read as a decimal number; text that is not a number gives 0, which is still a
    // usable seed.
    if (const auto* text = std::getenv ("VESSAS_SEED"))
        return static_cast<std::uint32_t> (std::strtoul (text, nullptr, 10));

    return 20261213u;
}
} // namespace

TEST (RandomHostCalls, AnyOrderOfHostCallsKeepsTheOutputBoundedAndSettlesOnTheReferenceConvolution)
{
    const auto seed = Seed();
    SCOPED_TRACE ("seed " + std::to_string (seed) + " (replay with VESSAS_SEED=" + std::to_string (seed)
                  + ")");
    // One generator feeds both the choice of calls and the noise in every block, so the seed fixes
    // the whole run.
    std::mt19937 random (seed);
    const auto pick = [&random] (int count)
    {
        // Answers a uniform index in [0, count); for example pick (4) gives one of 0..3.
        return std::uniform_int_distribution<int> (0, count - 1) (random);
    };

    LibraryTestSupport::TemporaryFolder vessasFolder, vessa;
    const std::pair<const char*, int> files[] = { { "Mono", 1 }, { "Hall", 2 }, { "Quad", 4 } };

    for (const auto& [name, channels] : files)
    {
        // Each IR decays as exp(-0.002 i) and alternates 0.5 with -0.2 on a period of 2 + channel,
        // so the channels of a file differ from each other.
        juce::AudioBuffer<float> ir (channels, 3000);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample (channel, i,
                              std::exp (-0.002f * static_cast<float> (i))
                                  * (i % (2 + channel) == 0 ? 0.5f : -0.2f));
        // Each file goes to impulse_responses/<name>/centre.wav inside the vessa folder that
        // UserIrSelection points at.
        const auto folder = vessa.Get().getChildFile ("impulse_responses").getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (WriteAudioFile (folder.getChildFile ("centre.wav"), ir, 44100.0));
    }

    const auto selection = [&] (const char* name, ChannelFormat format, TargetFormat target)
    {
        return LibraryTestSupport::UserIrSelection (vessa.Get(), "Random", name, format, target);
    };
    // The last entry names a folder that was never written, so some loads fail and the processor
    // has to carry on after them.
    const IrSelection selections[] = {
        selection ("Mono", ChannelFormat::mono, TargetFormat::mono),
        selection ("Mono", ChannelFormat::mono, TargetFormat::stereo),
        selection ("Hall", ChannelFormat::stereo, TargetFormat::stereo),
        selection ("Hall", ChannelFormat::stereo, TargetFormat::mono),
        selection ("Quad", ChannelFormat::quadraphonic, TargetFormat::quadraphonic),
        selection ("Missing", ChannelFormat::stereo, TargetFormat::stereo),
    };
    const std::pair<Set, Set> layouts[] = { { Set::mono(), Set::mono() },
                                            { Set::mono(), Set::stereo() },
                                            { Set::stereo(), Set::stereo() },
                                            { Set::quadraphonic(), Set::quadraphonic() } };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 32, 64, 256, 512, 1024 };

    AudioPluginAudioProcessor processor { vessasFolder.Get() };
    auto& core = processor.GetCore();
    juce::MidiBuffer midi;
    std::vector<juce::MemoryBlock> savedStates;
    int blockSize = 0;
    bool prepared = false;

    // Releases first and applies the layout before the rate and block size; blockSize keeps the
    // size just prepared so later blocks can be sized from it.
    const auto prepare = [&] (const std::pair<Set, Set>& layout, double rate, int size)
    {
        processor.releaseResources();
        ASSERT_TRUE (processor.setBusesLayout (Layout (layout.first, layout.second)));
        processor.setRateAndBufferSizeDetails (rate, size);
        processor.prepareToPlay (rate, size);
        blockSize = size;
        prepared = true;
    };

    // Fills every channel of the wider bus with noise in [-0.5, 0.5), processes it, and fails on
    // the first sample whose magnitude is not below 1000.
    const auto process = [&] (int samples, bool bypassed)
    {
        const auto channels =
            std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, samples);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (channel, i, noise (random));

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        // The test is written as !(abs < 1000) rather than abs >= 1000 so that a NaN, for which
        // every comparison is false, also fails.
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                if (const auto sample = buffer.getSample (channel, i); !(std::abs (sample) < 1000.0f))
                    return ::testing::AssertionFailure()
                           << "sample " << i << " of channel " << channel << " is " << sample;

        return ::testing::AssertionSuccess();
    };

    constexpr int steps = 3000;

    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));

        // There are twelve outcomes: 0 to 8 choose one call each, and 9 to 11 all fall to default,
        // so a plain block plus a pump of the message loop is three times as likely as any other
        // call.
        switch (pick (12))
        {
            case 0:
                prepare (layouts[pick (4)], rates[pick (3)], blockSizes[pick (5)]);
                break;
            case 1:
                processor.releaseResources();
                break;
            case 2:
                // Every saved state is kept, so a restore may bring back a state from any earlier
                // point in the run.
                savedStates.emplace_back();
                processor.getStateInformation (savedStates.back());
                break;
            case 3:
                if (!savedStates.empty())
                {
                    const auto& state =
                        savedStates[static_cast<size_t> (pick (static_cast<int> (savedStates.size())))];
                    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                }
                break;
            case 4:
                core.loadController.Load (selections[pick (6)], [] (bool) {});
                break;
            case 5:
            {
                // A random parameter gets a random normalised value in [0, 1), as host automation
                // would set it.
                auto* parameter = core.parameters.All()[static_cast<size_t> (pick (PluginParameters::count))];
                parameter->setValueNotifyingHost (
                    std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
                break;
            }
            case 6:
                // prepared stays true after releaseResources, so blocks also arrive after a
                // release, but never before the first prepare.
                if (prepared)
                {
                    ASSERT_TRUE (process (0, false));
                }
                break;
            case 7:
                if (prepared)
                {
                    // Longer than the prepared size: with blockSize 256 this is between 512 and
                    // 1279 samples.
                    ASSERT_TRUE (process (blockSize * (2 + pick (3)) + pick (blockSize), false));
                }
                break;
            case 8:
                if (prepared)
                {
                    // A bypassed block of 1 to blockSize samples.
                    ASSERT_TRUE (process (1 + pick (blockSize), true));
                }
                break;
            default:
                if (prepared)
                {
                    ASSERT_TRUE (process (1 + pick (blockSize), false));
                }
                // Runs the message loop briefly so that loads and renders started by earlier steps
                // move on between blocks.
                Pump (1);
                break;
        }
    }

    // At rest on a known setting, the plug-in sounds exactly like the IR it reports playing.
    prepare (layouts[2], 48000.0, 256);
    // Records renders from here on, so the final comparison uses the IR the engine reports.
    RenderRecorder recorder;
    core.irEngine.AddListener (&recorder);
    // Every parameter goes back to its default, then Dry/Wet goes to 100 so the output holds the
    // wet signal alone.
    for (auto* parameter : core.parameters.All())
        parameter->setValueNotifyingHost (
            static_cast<const juce::AudioProcessorParameter*> (parameter)->getDefaultValue());
    *core.parameters.dryWetMix = 100.0f;
    // A folder never loaded before, so its render is news whatever the steps left in the cache.
    const auto hall = vessa.Get().getChildFile ("impulse_responses");
    ASSERT_TRUE (hall.getChildFile ("Hall").copyDirectoryTo (hall.getChildFile ("Final")));
    core.loadController.Load (selection ("Final", ChannelFormat::stereo, TargetFormat::stereo), [] (bool) {});
    // A block is processed on every check so audio keeps flowing while the load settles; requiring
    // an engine rate of 48000 rules out a render left over from an earlier preparation.
    ASSERT_TRUE (PumpUntil (
        [&]
        {
            EXPECT_TRUE (process (256, false));
            return core.IsSettled() && !recorder.renders.empty()
                   && recorder.renders.back().state.engineSampleRate == 48000.0;
        },
        20000));

    const auto& ir = *recorder.renders.back().ir;
    // Resets the audio graph so that what remains of the noise blocks does not add to the
    // impulse's response.
    core.audioGraph.Reset();
    // The buffer is 256 samples longer than the IR, and the impulse is a single 1 at sample 0 of
    // the left channel.
    juce::AudioBuffer<float> impulse (2, ir.getNumSamples() + 256);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    for (int start = 0; start < impulse.getNumSamples(); start += 256)
    {
        // Views into the impulse buffer are processed in place in blocks of 256, the last one
        // shorter when the length is not a multiple.
        juce::AudioBuffer<float> view (impulse.getArrayOfWritePointers(), 2, start,
                                       std::min (256, impulse.getNumSamples() - start));
        processor.processBlock (view, midi);
    }

    // Only the left channel is compared, and only over the IR's length.
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ASSERT_NEAR (impulse.getSample (0, i), ir.getSample (0, i), 1.0e-5f) << "sample " << i;

    core.irEngine.RemoveListener (&recorder);
}
