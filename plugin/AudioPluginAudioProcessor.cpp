#include "plugin/AudioPluginAudioProcessor.h"

#include "library/TargetFormats.h"
#include "plugin/SavedState.h"

namespace
{
bool IsSupportedOutput (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo()
           || set == juce::AudioChannelSet::ambisonic (1) || set == juce::AudioChannelSet::quadraphonic();
}
} // namespace

juce::AudioProcessor::BusesProperties AudioPluginAudioProcessor::MakeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor (MakeBuses())
    , core (*this)
{
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor() = default;

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    const auto input = layout.getMainInputChannelSet();

    return IsSupportedOutput (output) && (input == output || input == juce::AudioChannelSet::mono());
}

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto layout = getBusesLayout();
    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (juce::jmax (0, maximumBlockSize)),
                                        static_cast<juce::uint32> (layout.getMainOutputChannels()) };

    core.audioGraph.Prepare (spec, layout);

    // An IR rendered for another channel layout must never be convolved: drop it and pass audio
    // through until a fitting one arrives.
    if (!SupportsTargetFormat (layout.getMainOutputChannelSet(), core.irController.GetState().targetFormat))
        core.convolutionEngine.DiscardConvolvers();

    // A new host rate renders the current IR again at that rate.
    core.irController.SetSampleRate (sampleRate);
}

void AudioPluginAudioProcessor::releaseResources()
{
    core.audioGraph.Reset();
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int inputChannels = getTotalNumInputChannels();
    const int outputChannels = getTotalNumOutputChannels();
    const int samples = buffer.getNumSamples();

    // A mono input feeds every output channel that has no input of its own.
    for (int channel = juce::jmax (1, inputChannels); channel < outputChannels; ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, samples);

    const auto channels = static_cast<size_t> (
        juce::jmin (juce::jmax (inputChannels, outputChannels), buffer.getNumChannels()));
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), channels, 0,
                                        static_cast<size_t> (samples));
    const juce::dsp::ProcessContextReplacing<float> context (block);

    core.commandQueue.Drain();
    core.audioGraph.Process (context);
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    SavedState::Write (core.parameterState, std::nullopt, destination);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The stored IR selection is loaded once the library can resolve it; the parameters are restored now.
    SavedState::Read (core.parameterState, data, sizeInBytes);
}

// The framework's plug-in wrappers call this to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
