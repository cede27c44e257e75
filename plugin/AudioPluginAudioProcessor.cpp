#include "plugin/AudioPluginAudioProcessor.h"

#include "ir/TargetFormats.h"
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
    : AudioPluginAudioProcessor (PluginCore::GetDefaultVessasFolder())
{
}

AudioPluginAudioProcessor::AudioPluginAudioProcessor (juce::File vessasFolder)
    : AudioProcessor (MakeBuses())
    , core (*this, std::move (vessasFolder))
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

    core.loadController.SetValidTargetFormats (
        ComputeValidTargetFormats (layout.getMainInputChannelSet(), layout.getMainOutputChannelSet()));

    // A new host rate renders the current IR again at that rate.
    core.irController.SetSampleRate (sampleRate);

    core.preferencesController.SetMaximumBlockSize (maximumBlockSize);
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
    core.audioGraph.Process (context, core.parameterWatcher.GetBlockValues());
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    std::optional<nlohmann::json> selection;

    if (const auto current = core.loadController.GetCurrentIr(); current.has_value())
        selection = nlohmann::json (*current);

    SavedState::Write (core.parameterState, selection, destination);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto stored = SavedState::Read (core.parameterState, data, sizeInBytes);

    if (!stored.has_value())
        return;

    IrSelection selection;

    try
    {
        selection = stored->get<IrSelection>();
    }
    catch (const std::exception&)
    {
        // Not a complete selection: the current IR stays.
        return;
    }

    // The restored values reach the IR controller before the load renders with them.
    core.parameterWatcher.Flush();

    // Loaded in the background; the host does not wait for it.
    core.loadController.Load (selection, [] (bool) {});
}

// The framework's plug-in wrappers call this to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
