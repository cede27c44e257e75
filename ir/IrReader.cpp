/*
 * Reads single IR audio files into float buffers and remixes the files of one impulse response
 * into a target layout. ReadIrFile opens a file through a fresh format manager and rejects it,
 * before allocating, unless its header passes every check: rate, channel count, length, total
 * samples, bytes on disk and sample width. It also rejects a file with any non-finite sample once
 * read. ReadIr picks a branch by the files' channel format and target format, reads only the files
 * that branch names, and builds the result with the helpers here. CanRemix answers from the same
 * cases without touching any file.
 */
#include "ir/IrReader.h"

#include "foundation/ContainedPath.h"
#include "ir/Mpg123AudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <new>

namespace
{
/** Uncompressed formats store every frame, so a header claiming more frames than the file has
    bytes for is damaged. Compressed formats cannot be checked this way (silence packs to almost
    nothing); the frame limit bounds them. */
bool ClaimsMoreThanTheFileHolds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto& format = reader.getFormatName();

    // The names compared are the ones the framework's WAV and AIFF readers report; every other
    // reader passes this check.
    if (format != "WAV file" && format != "AIFF file")
        return false;

    // Rounds down with a floor of one byte: 24-bit gives 3, 12-bit gives 1. A header claiming
    // 1,000,000 stereo 16-bit frames needs 4,000,000 bytes, so a 1 MB file is refused.
    const auto bytesPerSample = juce::jmax (1, static_cast<int> (reader.bitsPerSample) / 8);
    const auto claimed =
        reader.lengthInSamples * static_cast<juce::int64> (reader.numChannels) * bytesPerSample;
    // Header bytes are not counted, so only a file that cannot hold the claimed samples fails.
    return claimed > file.getSize();
}

bool AllFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (samples[i]))
                return false;
    }

    return true;
}

/** Channel `channel` of a file, or its last channel when it has fewer: a file tagged stereo that
    holds one channel then still contributes its sound to a sum instead of dropping out. */
const float* ChannelOrLast (const juce::AudioBuffer<float>& buffer, int channel)
{
    // Reading channel 1 of a one-channel buffer returns channel 0.
    return buffer.getReadPointer (juce::jmin (channel, buffer.getNumChannels() - 1));
}

/** out = 0.5 × (a + b) over the shorter length; the rest of `a` is kept, also halved. */
void AverageInto (juce::AudioBuffer<float>& out, int outChannel, const float* a, int aLength, const float* b,
                  int bLength)
{
    auto* destination = out.getWritePointer (outChannel);
    // With aLength 4 and bLength 2 the output is (a0+b0)/2, (a1+b1)/2, a2/2, a3/2. `out` must hold
    // at least aLength samples.
    const auto shared = juce::jmin (aLength, bLength);

    for (int i = 0; i < aLength; ++i)
        destination[i] = a[i] + (i < shared ? b[i] : 0.0f);

    juce::FloatVectorOperations::multiply (destination, 0.5f, aLength);
}

IrFileData ReadEntry (const juce::File& directory, const std::optional<std::string>& entry)
{
    // An empty result is treated as a missing file. `entry` must hold a value, so every caller
    // checks the position map first.
    const auto file = JoinContainedPath (directory, std::filesystem::u8path (*entry));

    if (!file.has_value())
        throw IrReader::NoIrFileException();

    return IrReader::ReadIrFile (*file);
}

IrFileData Duplicate (const IrFileData& source, int channels)
{
    IrFileData result { juce::AudioBuffer<float> (channels, source.buffer.getNumSamples()), source.sampleRate,
                        source.bitDepth };

    // Only channel 0 of the source is copied into each output channel; any other source channels
    // are ignored.
    for (int channel = 0; channel < channels; ++channel)
        result.buffer.copyFrom (channel, 0, source.buffer, 0, 0, source.buffer.getNumSamples());

    return result;
}

IrFileData SumToMono (const IrFileData& source)
{
    const auto length = source.buffer.getNumSamples();
    IrFileData result { juce::AudioBuffer<float> (1, length), source.sampleRate, source.bitDepth };
    result.buffer.clear();

    // The channels are added without scaling, so four channels of 0.5 give 2.0.
    for (int channel = 0; channel < source.buffer.getNumChannels(); ++channel)
        result.buffer.addFrom (0, 0, source.buffer, channel, 0, length);

    return result;
}

IrFileData AverageChannels (const IrFileData& left, int leftChannel, const IrFileData& right,
                            int rightChannel)
{
    // The length follows the left file: a shorter right file adds zeros past its end, and a longer
    // one is cut.
    const auto length = left.buffer.getNumSamples();
    IrFileData result { juce::AudioBuffer<float> (1, length), left.sampleRate, left.bitDepth };
    AverageInto (result.buffer, 0, ChannelOrLast (left.buffer, leftChannel), length,
                 ChannelOrLast (right.buffer, rightChannel), right.buffer.getNumSamples());
    return result;
}

IrFileData AverageFiles (const IrFileData& left, const IrFileData& right, int channels)
{
    const auto length = left.buffer.getNumSamples();
    IrFileData result { juce::AudioBuffer<float> (channels, length), left.sampleRate, left.bitDepth };

    for (int channel = 0; channel < channels; ++channel)
        AverageInto (result.buffer, channel, ChannelOrLast (left.buffer, channel), length,
                     ChannelOrLast (right.buffer, channel), right.buffer.getNumSamples());

    return result;
}

/** A file's channels as exactly `channels`: the convolver refuses an IR whose channel count differs
    from its layout's, which would leave the wet path dry. A file holding more channels than its
    record says gives up the extra ones; one holding fewer repeats its last, as sums do. */
IrFileData WithChannels (IrFileData source, int channels)
{
    // Matching counts return the source as moved in, with no copy.
    if (source.buffer.getNumChannels() == channels)
        return source;

    const auto length = source.buffer.getNumSamples();
    IrFileData result { juce::AudioBuffer<float> (channels, length), source.sampleRate, source.bitDepth };

    for (int channel = 0; channel < channels; ++channel)
        result.buffer.copyFrom (channel, 0, ChannelOrLast (source.buffer, channel), length);

    return result;
}

IrFileData TrueStereo (const IrFileData& left, const IrFileData& right)
{
    const auto length = left.buffer.getNumSamples();
    // Channels 0 and 1 take the left file and channels 2 and 3 take the right. The clear leaves
    // silent any channel a one-channel file cannot fill, and any tail past a short right file.
    IrFileData result { juce::AudioBuffer<float> (4, length), left.sampleRate, left.bitDepth };
    result.buffer.clear();

    const auto copyPair = [&] (const IrFileData& file, int firstOutput)
    {
        // The right file is cut to the left file's length.
        const auto samples = juce::jmin (length, file.buffer.getNumSamples());

        for (int channel = 0; channel < juce::jmin (2, file.buffer.getNumChannels()); ++channel)
            result.buffer.copyFrom (firstOutput + channel, 0, file.buffer, channel, 0, samples);
    };

    copyPair (left, 0);
    copyPair (right, 2);
    return result;
}
} // namespace

void IrReader::RegisterFormats (juce::AudioFormatManager& manager)
{
    // WAV is the manager's default format. The manager owns the format objects passed to it.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat (new Mpg123AudioFormat(), false);
}

IrFileData IrReader::ReadIrFile (const juce::File& file)
{
    // Each call builds its own manager, so concurrent reads share no reader state.
    juce::AudioFormatManager manager;
    RegisterFormats (manager);

    // Existence is checked before opening, so a missing file raises NoIrFileException rather than
    // a read failure.
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        throw NoIrFileException();

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    // No registered format accepted the file.
    if (reader == nullptr)
        throw FailedToReadIrException();

    const auto frames = reader->lengthInSamples;
    const auto channels = static_cast<int> (reader->numChannels);

    // The rate test is written negated so that a NaN rate fails it too.
    const auto rate = reader->sampleRate;

    // The rate is checked first: every later stage divides by it and sizes buffers from it.
    if (!(rate >= minimumSampleRate && rate <= maximumSampleRate) || channels <= 0
        || channels > maximumChannels || frames <= 0 || static_cast<double> (frames) > maximumSeconds * rate
        || frames * channels > maximumSamples
        || ClaimsMoreThanTheFileHolds (*reader, file)
        // The readers only convert these sample widths; any other (a corrupt header) would read as
        // silence, one failed conversion per block.
        || (reader->bitsPerSample != 8 && reader->bitsPerSample != 16 && reader->bitsPerSample != 24
            && reader->bitsPerSample != 32))
        throw FailedToReadIrException();

    IrFileData result;
    result.sampleRate = reader->sampleRate;
    result.bitDepth = static_cast<double> (reader->bitsPerSample);

    // A bad_alloc becomes a read failure, so callers see only this file's two exception types.
    try
    {
        result.buffer.setSize (channels, static_cast<int> (frames));
    }
    catch (const std::bad_alloc&)
    {
        throw FailedToReadIrException();
    }

    // Both reader channel flags are true, so the file's own channels fill the buffer as floats.
    if (!reader->read (&result.buffer, 0, static_cast<int> (frames), 0, true, true))
        throw FailedToReadIrException();

    // Releasing the reader here closes the file before the finiteness scan.
    reader.reset();

    // A float file can carry NaN or infinity; rendered, it would blow up the whole output.
    if (!AllFinite (result.buffer))
        throw FailedToReadIrException();

    return result;
}

// `out` is assigned only after every file a branch needs has been read, so a thrown exception
// leaves it intact, as does a combination with no rule.
void IrReader::ReadIr (const IrFiles& files, IrFileData& out)
{
    const auto& directory = files.directory;
    const auto targetFormat = files.targetFormat;
    const auto& map = files.positionMap;
    const auto hasCentre = map.centre.has_value();
    const auto hasLeftAndRight = map.left.has_value() && map.right.has_value();
    // Defers the centre read until a branch needs it.
    const auto readCentre = [&]
    {
        return ReadEntry (directory, map.centre);
    };

    switch (files.channelFormat)
    {
        case ChannelFormat::mono:
            if (!hasCentre)
                return;
            // A true-stereo target matches no case here, so `out` is left as it was. Stereo and
            // four-channel targets repeat channel 0 only.
            if (targetFormat == TargetFormat::mono)
                out = WithChannels (readCentre(), 1);
            else if (targetFormat == TargetFormat::stereo)
                out = Duplicate (readCentre(), 2);
            else if (targetFormat == TargetFormat::foa || targetFormat == TargetFormat::quadraphonic)
                out = Duplicate (readCentre(), 4);
            return;

        case ChannelFormat::stereo:
            if (targetFormat == TargetFormat::trueStereo)
            {
                if (hasLeftAndRight)
                {
                    // Naming the left file first makes it be read, and its errors raised, before
                    // the right's; as two call arguments their order would be unspecified.
                    const auto left = ReadEntry (directory, map.left);
                    out = TrueStereo (left, ReadEntry (directory, map.right));
                }
            }
            else if (targetFormat == TargetFormat::mono || targetFormat == TargetFormat::stereo)
            {
                if (hasCentre)
                {
                    auto centre = readCentre();
                    // A one-channel centre file averages channel 0 with itself, giving the samples
                    // unchanged.
                    out = targetFormat == TargetFormat::mono ? AverageChannels (centre, 0, centre, 1)
                                                             : WithChannels (std::move (centre), 2);
                }
                else if (hasLeftAndRight)
                {
                    const auto left = ReadEntry (directory, map.left);
                    const auto right = ReadEntry (directory, map.right);
                    // Takes channel 0 of the left file and channel 1 of the right; a one-channel
                    // right file gives its only channel.
                    out = targetFormat == TargetFormat::mono ? AverageChannels (left, 0, right, 1)
                                                             : AverageFiles (left, right, 2);
                }
            }
            return;

        case ChannelFormat::foa:
        case ChannelFormat::quadraphonic:
        {
            if (!hasCentre)
                return;

            const auto foa = files.channelFormat == ChannelFormat::foa;

            // Mono sums every channel rather than averaging. A quadraphonic file may become FOA
            // only through the quadraphonic target; asked for FOA, it leaves `out` untouched.
            if (targetFormat == TargetFormat::mono)
                out = SumToMono (readCentre());
            else if (targetFormat == TargetFormat::quadraphonic || (foa && targetFormat == TargetFormat::foa))
                out = WithChannels (readCentre(), 4);
            return;
        }
    }
}

// The cases and conditions follow ReadIr's branches, so a true result means ReadIr assigns `out`
// unless a file fails to read.
bool IrReader::CanRemix (ChannelFormat channelFormat, const PositionMap& map, TargetFormat targetFormat)
{
    const auto hasCentre = map.centre.has_value();
    const auto hasLeftAndRight = map.left.has_value() && map.right.has_value();

    switch (channelFormat)
    {
        case ChannelFormat::mono:
            return hasCentre && targetFormat != TargetFormat::trueStereo;
        case ChannelFormat::stereo:
            if (targetFormat == TargetFormat::trueStereo)
                return hasLeftAndRight;
            return (targetFormat == TargetFormat::mono || targetFormat == TargetFormat::stereo)
                   && (hasCentre || hasLeftAndRight);
        case ChannelFormat::foa:
            return hasCentre
                   && (targetFormat == TargetFormat::mono || targetFormat == TargetFormat::foa
                       || targetFormat == TargetFormat::quadraphonic);
        case ChannelFormat::quadraphonic:
            return hasCentre
                   && (targetFormat == TargetFormat::mono || targetFormat == TargetFormat::quadraphonic);
    }

    // Reached only for a value outside the listed channel formats.
    return false;
}
