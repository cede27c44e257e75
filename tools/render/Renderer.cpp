#include "Renderer.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "visualiser/SpectrogramImage.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
juce::String Quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

[[noreturn]] void FailInputOutput (const juce::File& file, const juce::String& reason)
{
    throw RenderFailure (RenderExitCode::inputOutput, Quoted (file) + ": " + reason);
}

std::optional<juce::AudioChannelSet> ChannelSetFor (unsigned int channels)
{
    switch (channels)
    {
        case 1:
            return juce::AudioChannelSet::mono();
        case 2:
            return juce::AudioChannelSet::stereo();
        case 4:
            return juce::AudioChannelSet::quadraphonic();
        default:
            return std::nullopt;
    }
}
} // namespace

Renderer::Renderer (RenderOptions optionsToUse)
    : options (std::move (optionsToUse))
{
}

RenderSummary Renderer::Run()
{
    const auto& input = options.input;
    const auto& output = options.output;

    if (!input.existsAsFile())
        FailInputOutput (input, input.isDirectory() ? "is a folder, not an audio file" : "no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        FailInputOutput (input, "not an audio file this tool can read (WAV, AIFF, FLAC, Ogg Vorbis, MP3)");

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        FailInputOutput (input, "the file's header is damaged");

    const auto channelSet = ChannelSetFor (reader->numChannels);

    if (!channelSet)
        FailInputOutput (input, "has " + juce::String (reader->numChannels)
                                    + " channels; Vessas processes 1, 2 or 4 channels");

    if (!output.getParentDirectory().isDirectory())
        FailInputOutput (output, "its folder does not exist");

    if (output.isDirectory())
        FailInputOutput (output, "is a folder");

    if (options.spectrogram && !options.spectrogram->getParentDirectory().isDirectory())
        FailInputOutput (*options.spectrogram, "its folder does not exist");

    if (options.spectrogram && options.spectrogram->isDirectory())
        FailInputOutput (*options.spectrogram, "is a folder");

    AudioPluginAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (*channelSet);
    layout.outputBuses.add (*channelSet);

    if (!processor.setBusesLayout (layout))
        FailInputOutput (input, "its channel layout is not accepted by the plug-in");

    const double sampleRate = reader->sampleRate;
    const int blockSize = options.blockSize;
    const int channels = channelSet->size();
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            FailInputOutput (output, "cannot be written");

        juce::WavAudioFormat wav;
        writer.reset (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), 24, {}, 0));

        if (writer == nullptr)
            FailInputOutput (output, "cannot be written as a 24-bit WAV file");

        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
    {
        const int samples = static_cast<int> (
            std::min (static_cast<juce::int64> (blockSize), reader->lengthInSamples - position));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, samples);

        if (!reader->read (block.getArrayOfWritePointers(), channels, position, samples))
            FailInputOutput (input, "could not be read to the end");

        processor.processBlock (block, midi);

        for (int channel = 0; channel < channels; ++channel)
            peak = juce::jmax (peak, block.getMagnitude (channel, 0, samples));

        if (!writer->writeFromAudioSampleBuffer (block, 0, samples))
            FailInputOutput (output, "could not be written (disk full?)");
    }

    processor.releaseResources();

    if (!writer->flush())
        FailInputOutput (output, "could not be written (disk full?)");

    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
        FailInputOutput (output, "could not be replaced");

    RenderSummary summary;

    if (options.spectrogram)
    {
        summary.spectrogramFrames = WriteSpectrogram (processor);
        summary.spectrogram = options.spectrogram;
    }

    summary.input = input;
    summary.output = output;
    summary.sampleRate = sampleRate;
    summary.channels = channels;
    summary.lengthInSamples = reader->lengthInSamples;
    summary.peak = peak;
    return summary;
}

int Renderer::WriteSpectrogram (AudioPluginAudioProcessor& processor) const
{
    auto& visualiser = processor.GetCore().visualiserController;
    const auto& file = *options.spectrogram;

    // The picture of the newest IR may still be in the making.
    constexpr int waitMilliseconds = 30000;
    const auto deadline = juce::Time::getMillisecondCounter() + waitMilliseconds;

    while (visualiser.IsRendering() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    const auto spectrogram = visualiser.GetRender();

    if (spectrogram == nullptr || spectrogram->getNumChannels() == 0)
        throw RenderFailure (RenderExitCode::noImpulseResponse,
                             Quoted (file)
                                 + ": not drawn, because no impulse response is loaded (the audio "
                                   "was written, without reverb)");

    const auto image = SpectrogramImage::Draw (*spectrogram, visualiser.GetMetadata().sampleRate);
    const auto written = SpectrogramImage::WritePng (image, file);

    if (written.failed())
        FailInputOutput (file, written.getErrorMessage());

    return spectrogram->getNumChannels();
}

juce::String RenderSummary::Describe() const
{
    const double seconds = sampleRate > 0.0 ? static_cast<double> (lengthInSamples) / sampleRate : 0.0;
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS"
                                      : juce::String ("silence");

    return "Rendered " + input.getFileName() + " (" + juce::String (channels) + " ch, "
           + juce::String (sampleRate, 0) + " Hz, " + juce::String (seconds, 2) + " s) through Vessas; peak "
           + peakText + ".\nWrote " + output.getFullPathName()
           + (spectrogram ? "\nDrew the impulse response (" + juce::String (spectrogramFrames)
                                + " frames) into " + spectrogram->getFullPathName()
                          : juce::String());
}
