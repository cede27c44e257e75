#pragma once

#include "plugin/PluginCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The object a host instantiates. It answers the host's questions, forwards each audio block to
    the audio graph and saves and restores the instance's state; everything else lives in its
    PluginCore.

    processBlock runs on the host's audio thread and never allocates, locks or waits. All other
    calls come from the message thread (or a host thread that does not overlap processBlock). */
class AudioPluginAudioProcessor final : public juce::AudioProcessor
{
public:
    AudioPluginAudioProcessor();
    /** An instance that keeps its preferences and web-vessa cache in `vessasFolder` instead of the
        user's application-data folder. */
    explicit AudioPluginAudioProcessor (const juce::File& vessasFolder);
    /** Also with its own content servers, file choosers and file manager (vessas-ui-server, tests). */
    AudioPluginAudioProcessor (const juce::File& vessasFolder, PluginSettings settings);
    ~AudioPluginAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vessas"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    /** The IR in use rings this long: hosts that suspend silent plug-ins or render a tail need it. */
    double getTailLengthSeconds() const override { return core.audioEngine.GetTailSeconds(); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    PluginCore& GetCore() noexcept { return core; }

private:
    static BusesProperties MakeBuses();
    void FanOutMonoInput (juce::AudioBuffer<float>& buffer) const noexcept;
    void RestoreCaptureSettings (const nlohmann::json& stored);

    /** More than any layout the plug-in offers; restored capture settings may name no channel beyond. */
    static constexpr int maximumChannels = 64;

    PluginCore core;
    /** Set while preparing; the audio thread only reads it. */
    int preparedBlockSize = 0;
    /** Audio thread: the last block was bypassed. */
    bool bypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};
