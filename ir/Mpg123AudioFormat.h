#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads MP3 files through libmpg123, a decoder that is fuzzed and maintained on its own, instead
    of the framework's built-in one, which indexes past a band's end on crafted frames. IR files
    come from anyone's downloads, so the decoder that reads them must hold against hostile input.

    Read-only: MP3 is never written. Samples come out as 32-bit floats at the file's own rate. The
    whole stream is scanned when the reader opens, so the length is known exactly: without the
    encoder's delay and padding when the file carries a gapless header, in whole frames otherwise. */
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Takes ownership of the stream when a reader comes back; otherwise deletes it only if asked. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Always null: this format only reads. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
