/*
 * Adapts libmpg123 to the framework's audio-format interface. OpenDecoder creates a decoder that
 * pulls bytes from a juce::InputStream through two callbacks and only accepts 32-bit float output.
 * createReaderFor wraps that decoder in Mpg123Reader, whose Open pins the first frame's format and
 * scans the stream for its exact length. readSamples decodes chunks of up to 4096 frames into a
 * shared interleaved buffer and spreads them over the destination channels. It keeps a position so
 * sequential reads need no seek, and zero-fills whatever the stream fails to deliver.
 */
#include "ir/Mpg123AudioFormat.h"

#include <mpg123.h>

#include <sys/types.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// libmpg123 reads through these two callbacks, so the stream can be any juce::InputStream (a file,
// a memory block in the tests) and no path is ever opened twice.
ssize_t ReadFromStream (void* handle, void* destination, size_t bytes)
{
    // The handle is the stream pointer passed to mpg123_open_handle.
    auto& stream = *static_cast<juce::InputStream*> (handle);
    // Clamped because InputStream::read takes an int count.
    const auto wanted =
        static_cast<int> (juce::jmin (bytes, static_cast<size_t> (std::numeric_limits<int>::max())));
    const auto read = stream.read (destination, wanted);
    // A negative read is reported to the library as an error.
    return read < 0 ? -1 : static_cast<ssize_t> (read);
}

off_t SeekInStream (void* handle, off_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream.getTotalLength();

        // A stream of unknown length cannot seek from its end.
        if (total < 0)
            return -1;

        target += total;
    }
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || !stream.setPosition (target))
        return -1;

    // The library expects the new absolute position.
    return static_cast<off_t> (stream.getPosition());
}

struct HandleDeleter
{
    void operator() (mpg123_handle* handle) const
    {
        // Closing first detaches the decoder from the stream callbacks before the handle is freed.
        mpg123_close (handle);
        mpg123_delete (handle);
    }
};

using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

/** A decoder for one stream, set to give 32-bit floats at any rate the library knows. */
Handle OpenDecoder (juce::InputStream& stream)
{
    int error = MPG123_OK;
    Handle handle (mpg123_new (nullptr, &error));

    if (handle == nullptr || error != MPG123_OK)
        return {};

    // Clearing every accepted format leaves only the float formats added below. MPG123_QUIET keeps
    // the library from printing messages.
    if (mpg123_param (handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0) != MPG123_OK
        || mpg123_format_none (handle.get()) != MPG123_OK)
        return {};

    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);

    // Each rate the library lists is allowed in mono and stereo, float only; any failure returns
    // an empty handle, which frees the decoder.
    for (size_t i = 0; i < rateCount; ++i)
        if (mpg123_format (handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32)
            != MPG123_OK)
            return {};

    // The stream must outlive the decoder. Mpg123Reader's members are destroyed before its base
    // class deletes the stream, so the decoder closes first.
    if (mpg123_replace_reader_handle (handle.get(), ReadFromStream, SeekInStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle.get(), &stream) != MPG123_OK)
        return {};

    return handle;
}

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* stream, Handle decoderToUse)
        : juce::AudioFormatReader (stream, "MP3 file")
        , decoder (std::move (decoderToUse))
    {
    }

    /** Reads the format and scans the whole stream for its exact length. */
    bool Open()
    {
        long rate = 0;
        int channels = 0;
        int encoding = 0;

        // Rejects anything but float mono or stereo at a positive rate.
        if (mpg123_getformat (decoder.get(), &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels < 1 || channels > 2)
            return false;

        // The format may change on a later frame; pin it so every sample comes out the same way.
        if (mpg123_format_none (decoder.get()) != MPG123_OK
            || mpg123_format (decoder.get(), rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;

        // The scan decodes the whole stream so the length counts samples rather than estimating
        // from the bitrate.
        if (mpg123_scan (decoder.get()) != MPG123_OK)
            return false;

        const auto length = mpg123_length (decoder.get());

        if (length <= 0)
            return false;

        sampleRate = static_cast<double> (rate);
        numChannels = static_cast<unsigned int> (channels);
        lengthInSamples = static_cast<juce::int64> (length);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Returns to the start after the scan; Open fails if that is not reached exactly.
        return Seek (0);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Zeros any part of the request past lengthInSamples and shortens numSamples to what the
        // file holds.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        // Skips the seek when the decoder already sits at the requested sample.
        if (startSampleInFile != position && !Seek (startSampleInFile))
            return false;

        const auto channels = static_cast<int> (numChannels);
        int written = 0;

        while (written < numSamples)
        {
            const auto wanted = juce::jmin (numSamples - written, framesPerChunk);
            // A stereo chunk of 4096 frames needs 8192 floats, that is 32,768 bytes.
            interleaved.resize (static_cast<size_t> (wanted * channels));
            size_t bytes = 0;
            const auto result =
                mpg123_read (decoder.get(), interleaved.data(), interleaved.size() * sizeof (float), &bytes);
            // Partial frames are dropped.
            const auto frames = static_cast<int> (bytes / (sizeof (float) * static_cast<size_t> (channels)));

            // NEW_FORMAT is tolerated because Open pinned one format, so the samples keep their
            // layout.
            if (result != MPG123_OK && result != MPG123_DONE && result != MPG123_NEW_FORMAT)
                return false;

            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                if (destChannels[channel] == nullptr)
                    continue;

                // The destination pointers are int-typed by the interface, but this reader reports
                // float data, so floats are written.
                auto* destination =
                    reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer + written;
                // A mono file fills every destination channel with its one channel.
                const auto source = juce::jmin (channel, channels - 1);

                for (int frame = 0; frame < frames; ++frame)
                    destination[frame] = interleaved[static_cast<size_t> (frame * channels + source)];
            }

            written += frames;
            position += frames;

            // The stream ended early (the scan overestimated, or the file changed): silence for the
            // rest, as for samples past the end.
            if (frames == 0 || result == MPG123_DONE)
                break;
        }

        // Zero-fills what an early end left unwritten.
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr && written < numSamples)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel])
                                                        + startOffsetInDestBuffer + written,
                                                    numSamples - written);

        return true;
    }

private:
    bool Seek (juce::int64 sample)
    {
        // mpg123_seek returns the sample offset actually reached, or a negative error.
        const auto reached = mpg123_seek (decoder.get(), static_cast<off_t> (sample), SEEK_SET);

        if (reached < 0)
            return false;

        // The position is updated even when it misses the target, so it keeps matching the
        // decoder.
        position = static_cast<juce::int64> (reached);
        return position == sample;
    }

    static constexpr int framesPerChunk = 4096;

    Handle decoder;
    juce::int64 position = 0;
    std::vector<float> interleaved;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // An empty handle means decoding could not start; the stream is still the caller's here.
    if (auto decoder = OpenDecoder (*sourceStream))
    {
        // The reader owns the stream from here on, and deletes it whatever happens next.
        auto reader = std::make_unique<Mpg123Reader> (sourceStream, std::move (decoder));

        if (reader->Open())
            return reader.release();

        if (!deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
