#pragma once

#include "RenderOptions.h"

class AudioPluginAudioProcessor;

#include <stdexcept>

/** Exit codes of vessas-render; scripts rely on them. */
enum class RenderExitCode
{
    ok = 0,
    usage = 2,
    inputOutput = 3,
    noImpulseResponse = 4,
};

/** A render that could not be carried out; the message names the file and the reason. */
class RenderFailure : public std::runtime_error
{
public:
    RenderFailure (RenderExitCode codeToUse, const juce::String& message)
        : std::runtime_error (message.toStdString())
        , code (codeToUse)
    {
    }

    RenderExitCode code;
};

/** What a finished render produced. */
struct RenderSummary
{
    juce::File input;
    juce::File output;
    std::optional<juce::File> spectrogram; // set when one was written
    int spectrogramFrames = 0;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    float peak = 0.0f;

    juce::String Describe() const;
};

/** Runs an audio file through a real plug-in processor exactly as a host would: buses set from the
    file, prepareToPlay at the file's rate, processBlock block after block. The result is written
    to a temporary file beside the destination and only moved over it once complete, so a failed
    render never leaves a partial output. Asked for a spectrogram, it then draws the processor's
    picture of the IR in use; with no IR loaded that fails (noImpulseResponse) after the audio has
    been written. */
class Renderer
{
public:
    explicit Renderer (RenderOptions optionsToUse);

    /** Throws RenderFailure. */
    RenderSummary Run();

private:
    /** Draws the IR the processor has loaded into options.spectrogram; returns its frame count. */
    int WriteSpectrogram (AudioPluginAudioProcessor& processor) const;

    RenderOptions options;
};
