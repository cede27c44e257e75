// Impulse-response files through IrReader, each format's reader in turn. The input's first byte
// picks the file's extension, which is how the reader chooses a format; the second picks a layout
// to remix a readable file into; the rest is the file. Any bytes: never a crash, and whatever is
// read is bounded and finite, and remixes to the target's channel count.
#include "FuzzTarget.h"
#include "ScratchFolder.h"

#include "ir/IrReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
constexpr std::array<const char*, 5> extensions { "wav", "aiff", "flac", "ogg", "mp3" };

/** The reader accepts up to IrReader::maximumSamples (2^26 samples in all), and a few hundred bytes
    of FLAC or Ogg can claim that much. Decoding it takes seconds, which would stall the search for
    faults in the headers, so inputs claiming more than this many samples are left out. */
constexpr juce::int64 maximumClaimedSamples = 1 << 20;

bool ClaimsTooMuchForFuzzing (const juce::File& file)
{
    static const auto manager = []
    {
        auto formats = std::make_unique<juce::AudioFormatManager>();
        IrReader::RegisterFormats (*formats);
        return formats;
    }();
    const std::unique_ptr<juce::AudioFormatReader> reader (manager->createReaderFor (file));

    return reader != nullptr
           && reader->lengthInSamples * static_cast<juce::int64> (reader->numChannels)
                  > maximumClaimedSamples;
}

int ChannelsOf (TargetFormat format)
{
    switch (format)
    {
        case TargetFormat::mono:
            return 1;
        case TargetFormat::stereo:
            return 2;
        case TargetFormat::trueStereo:
        case TargetFormat::foa:
        case TargetFormat::quadraphonic:
            return 4;
    }

    return 0;
}

bool Plausible (const IrFileData& read)
{
    const auto& buffer = read.buffer;

    const auto channels = buffer.getNumChannels();
    const auto frames = buffer.getNumSamples();

    if (channels < 1 || channels > IrReader::maximumChannels || frames < 1
        || static_cast<juce::int64> (frames) * channels > IrReader::maximumSamples
        || !(read.sampleRate >= IrReader::minimumSampleRate && read.sampleRate <= IrReader::maximumSampleRate)
        || static_cast<double> (frames) > IrReader::maximumSeconds * read.sampleRate)
        return false;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (samples[i]))
                return false;
    }

    return true;
}

/** Reads the file as one IR of the layout that `choice` names, its files all being this one. */
void Remix (const juce::File& file, std::uint8_t choice)
{
    const auto channelFormat = static_cast<ChannelFormat> ((choice >> 3) % 4);
    const auto targetFormat = static_cast<TargetFormat> ((choice & 7) % 5);
    const auto name = file.getFileName().toStdString();
    PositionMap map;

    if ((choice & 0x20) != 0)
        map.centre = name;
    else
        map.left = map.right = name;

    IrFileData out;
    IrReader::ReadIr ({ file.getParentDirectory(), channelFormat, map, targetFormat }, out);
    const auto remixed = out.buffer.getNumChannels() > 0;

    if (remixed != IrReader::CanRemix (channelFormat, map, targetFormat))
        __builtin_trap();

    if (remixed && (!Plausible (out) || out.buffer.getNumChannels() != ChannelsOf (targetFormat)))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch;

    if (size < 2)
        return -1;

    const auto extension = extensions[data[0] % extensions.size()];
    const auto file = scratch.Write (juce::String ("ir.") + extension, data + 2, size - 2);

    if (ClaimsTooMuchForFuzzing (file))
        return -1;

    try
    {
        if (!Plausible (IrReader::ReadIrFile (file)))
            __builtin_trap();
    }
    catch (const IrReader::FailedToReadIrException&)
    {
        return 0;
    }

    // A second read per layout costs little next to finding the files that read at all.
    Remix (file, data[1]);
    return 0;
}
