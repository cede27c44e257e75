#include "plugin/AudioPluginAudioProcessor.h"

#include "audio/CaptureSettingsJson.h"
#include "ir/IrReader.h"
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

AudioPluginAudioProcessor::AudioPluginAudioProcessor (const juce::File& vessasFolder)
    : AudioPluginAudioProcessor (vessasFolder, PluginSettings {})
{
}

AudioPluginAudioProcessor::AudioPluginAudioProcessor (const juce::File& vessasFolder, PluginSettings settings)
    : AudioProcessor (MakeBuses())
    , core (*this, vessasFolder, std::move (settings))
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

    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    bypassed = false;
    // A new rate or layout ends any capture: its sweep and channels were made for the old ones.
    core.captureController.Prepare (sampleRate, layout.getMainInputChannels(),
                                    layout.getMainOutputChannels());
    core.audioGraph.Prepare (spec, layout);
    core.audioEngine.PrepareForLayout (layout.getMainOutputChannelSet());

    core.loadController.SetValidTargetFormats (
        ComputeValidTargetFormats (layout.getMainInputChannelSet(), layout.getMainOutputChannelSet()));

    // A new host rate renders the current IR again at that rate.
    core.irController.SetSampleRate (sampleRate);

    core.preferencesController.SetMaximumBlockSize (maximumBlockSize);
}

void AudioPluginAudioProcessor::releaseResources()
{
    core.audioGraph.Reset();
    core.captureController.Release();
}

void AudioPluginAudioProcessor::FanOutMonoInput (juce::AudioBuffer<float>& buffer) const noexcept
{
    // A mono input feeds every output channel that has no input of its own.
    const int outputChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    if (buffer.getNumChannels() == 0)
        return;

    for (int channel = juce::jmax (1, getTotalNumInputChannels()); channel < outputChannels; ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Never prepared: nothing is sized for audio yet, so the input passes unchanged.
    if (preparedBlockSize <= 0 || buffer.getNumChannels() == 0)
        return;

    FanOutMonoInput (buffer);

    // A capture measures a room in real time; an offline render would record nothing of it.
    if (isNonRealtime())
        core.captureProcessor.Abort();

    // Back from a bypass: what was heard before it must not ring out now.
    if (bypassed)
    {
        bypassed = false;
        core.audioGraph.ClearHistory();
    }

    const auto channels = static_cast<size_t> (juce::jmin (
        juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), buffer.getNumChannels()));
    const auto samples = static_cast<size_t> (buffer.getNumSamples());
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), channels, 0, samples);
    const auto values = core.parameterWatcher.GetBlockValues();

    core.commandQueue.Drain();

    // A host may send more than it announced; every stage is sized for the announced maximum, so
    // such a block runs in pieces no larger than that.
    const auto maximum = static_cast<size_t> (preparedBlockSize);

    for (size_t start = 0; start < samples; start += maximum)
    {
        auto piece = block.getSubBlock (start, juce::jmin (maximum, samples - start));
        core.audioGraph.Process (juce::dsp::ProcessContextReplacing<float> (piece), values);
    }
}

void AudioPluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The dry signal on every output, as when processing, and nothing else runs.
    FanOutMonoInput (buffer);
    core.captureProcessor.Abort();
    bypassed = true;
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    std::optional<nlohmann::json> selection;

    if (const auto saved = core.loadController.GetSavedIr(); saved.has_value())
        selection = nlohmann::json (*saved);

    // Settings left at their defaults are not written, so a state that never saw a capture reads as
    // it always did.
    std::optional<nlohmann::json> capture;

    if (core.captureController.GetSettings() != CaptureSettings {})
        capture = nlohmann::json (core.captureController.GetSettings());

    SavedState::Write (core.parameterState, selection, destination, capture);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::optional<nlohmann::json> capture;
    const auto stored = SavedState::Read (core.parameterState, data, sizeInBytes, &capture);

    if (capture.has_value())
        RestoreCaptureSettings (*capture);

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

void AudioPluginAudioProcessor::RestoreCaptureSettings (const nlohmann::json& stored)
{
    try
    {
        const auto settings = stored.get<CaptureSettings>();

        // Channels are checked against the host when a capture starts; here only the ranges.
        if (settings.Check (maximumChannels, maximumChannels, IrReader::maximumSampleRate).empty())
            core.captureController.SetSettings (settings);
    }
    catch (const std::exception&)
    {
        // Damaged or from a later version: the current settings stay.
    }
}

// The framework's plug-in wrappers call this to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
