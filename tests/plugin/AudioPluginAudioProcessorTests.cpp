/*
 * Tests the processor's host-facing contract: which bus layouts it accepts, the fixed answers it
 * gives a host, how a mono input is spread over the outputs, and that denormal flushing is
 * switched on only inside processBlock. Each test builds its own processor. Layouts are made by
 * Layout, which always produces exactly one input and one output bus.
 */
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <optional>
#include <xmmintrin.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout of one input and one output bus, the shape every layout check here is made with.
juce::AudioProcessor::BusesLayout Layout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (AudioPluginAudioProcessor, AcceptsOnlyMatchingOrMonoInputOnSupportedOutputs)
{
    // By the table, an output is accepted only when it is mono, stereo, quadraphonic or
    // first-order ambisonic, and the input must then either match it or be mono. So stereo/mono
    // fails because the input is neither matching nor mono, and mono/5.1 fails because 5.1 is no
    // accepted output. A disabled bus on either side is refused.
    const struct
    {
        const char* name;
        Set input;
        Set output;
        bool supported;
    } cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "stereo/quadraphonic", Set::stereo(), Set::quadraphonic(), false },
        { "mono/quadraphonic", Set::mono(), Set::quadraphonic(), true },
        { "quadraphonic/quadraphonic", Set::quadraphonic(), Set::quadraphonic(), true },
        { "foa/foa", Set::ambisonic (1), Set::ambisonic (1), true },
        { "mono/foa", Set::mono(), Set::ambisonic (1), true },
        { "quadraphonic/foa", Set::quadraphonic(), Set::ambisonic (1), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "mono/5.1", Set::mono(), Set::create5point1(), false },
        { "second-order ambisonic", Set::ambisonic (2), Set::ambisonic (2), false },
        { "disabled input/stereo", Set::disabled(), Set::stereo(), false },
        { "stereo/disabled output", Set::stereo(), Set::disabled(), false },
    };

    AudioPluginAudioProcessor processor;

    // The row's name is streamed so that a failure points to its case.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (Layout (c.input, c.output)), c.supported) << c.name;
}

TEST (AudioPluginAudioProcessor, AnswersTheHostsFixedQuestions)
{
    AudioPluginAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Vessas");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);

    // The program calls are expected to have no effect: there stays one program, at index 0, still
    // named "Default".
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default") << "a program without a name fails VST3 validation";
}

TEST (AudioPluginAudioProcessor, MonoInputReachesEveryOutputChannel)
{
    AudioPluginAudioProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (Layout (Set::mono(), Set::quadraphonic())));
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (4, 64);
    // Channel 0 carries a ramp of 0, 0.01, 0.02 and so on, while the others hold 99. Any output
    // channel left unwritten therefore differs from channel 0.
    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (channel, i, channel == 0 ? 0.01f * static_cast<float> (i) : 99.0f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Outputs are compared with processed channel 0, not with the input ramp, so the test asks
    // only that every channel gets the same signal, whatever the mix does.
    for (int channel = 1; channel < 4; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), buffer.getSample (0, i)) << channel << ", " << i;
}

TEST (AudioPluginAudioProcessor, FlushesDenormalsOnlyWhileProcessing)
{
    // Denormal flushing is active while commands are applied and audio is processed, and the
    // host's own floating-point mode is back in force afterwards.
    struct ModeProbe final : CommandQueue::Visitor
    {
        // Installed as the queue's visitor, the probe receives the pushed PlayerState while the
        // block applies its commands, and records the control register at that moment.
        void operator() (const PlayerState&) override { seenMode = _mm_getcsr(); }
        std::optional<unsigned int> seenMode;
    } probe;

    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 16);
    auto& commands = processor.GetCore().commandQueue;
    commands.SetVisitor (&probe);
    commands.Push (PlayerState {});

    const auto before = _mm_getcsr();
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // Puts the audio graph back as visitor so the queue no longer points at the local probe.
    commands.SetVisitor (&processor.GetCore().audioGraph);

    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    ASSERT_TRUE (probe.seenMode.has_value());
    // Both flush bits must be set while commands are applied. The next check asks for the whole
    // register to equal its value from before the block.
    EXPECT_EQ (*probe.seenMode & (flushToZero | denormalsAreZero), flushToZero | denormalsAreZero);
    EXPECT_EQ (_mm_getcsr(), before);
}
