#pragma once

#include "RenderFailure.h"
#include "RenderOptions.h"
#include "ir/IrEngine.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** What a finished render produced, for the closing summary. */
struct RenderSummary
{
    juce::String input;
    juce::String impulseResponse; // empty when no IR was used
    juce::String format;
    juce::StringArray changedParameters; // "Predelay 100 ms", ...
    juce::File output;
    std::optional<juce::File> spectrogram;
    std::optional<juce::File> state;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    float peak = 0.0f;
    double rms = 0.0;

    juce::String Describe() const;
};

/** Runs audio through a real plug-in processor exactly as a host would: buses set from the input
    and --channels, prepareToPlay at the input's rate, the IR chosen through the library and loaded
    through the load controller, then processBlock block after block once the IR engine and the
    convolution engine report the IR loaded. The framework's message loop runs on the calling
    thread while it waits, so everything the plug-in posts to the message thread happens.

    The result is written to a temporary file beside the destination and only moved over it once
    complete, so a failed render never leaves a partial output. */
class Renderer
{
public:
    explicit Renderer (RenderOptions optionsToUse);
    ~Renderer();

    Renderer (const Renderer&) = delete;
    Renderer& operator= (const Renderer&) = delete;

    /** Call once, on the message thread. Throws RenderFailure. */
    RenderSummary Run();

private:
    /** Keeps the last IR the IR engine finished, as the convolution engine received it. */
    struct RenderedIrWatch final : IrEngine::Listener
    {
        void RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> ir) override;

        IrGraphState lastState;
        Box<juce::AudioBuffer<float>> lastIr;
    };

    void OpenInput();
    void CheckDestinations() const;
    void PreparePlugin();
    void ApplyParameters();
    void LoadImpulseResponse();
    void LoadImpulseResponseFile();
    void WaitUntilIrPlays();
    void WriteSpectrogram();
    void RenderToFile();
    void WriteState();

    RenderOptions options;
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File inputFile;
    int inputChannels = 0;
    int outputChannels = 0;
    double sampleRate = 0.0;
    AudioPluginAudioProcessor processor;
    RenderedIrWatch watch;
    RenderSummary summary;
};
