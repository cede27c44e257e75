#include "ir/IrReader.h"
#include "ir/Mpg123AudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** An MP3 from the IR fuzzer's seeds: the seed's first two bytes choose the fuzzer's layout, the
    rest is the file (50 ms of pink noise). */
juce::MemoryBlock SeedMp3 (const char* name)
{
    juce::MemoryBlock seed;
    EXPECT_TRUE (juce::File (VESSAS_IR_SEEDS).getChildFile (name).loadFileAsData (seed));
    seed.removeSection (0, 2);
    return seed;
}

struct TemporaryMp3
{
    explicit TemporaryMp3 (const juce::MemoryBlock& bytes)
    {
        EXPECT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }
    juce::TemporaryFile file { ".mp3" };
};

std::unique_ptr<juce::AudioFormatReader> Open (const juce::MemoryBlock& bytes)
{
    Mpg123AudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (
        format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}
} // namespace

TEST (Mpg123AudioFormat, ReadsMonoAndStereoFiles)
{
    struct Case
    {
        const char* seed;
        double rate;
        int channels;
    };

    for (const auto& c : { Case { "mp3-mono-44k", 44100.0, 1 }, Case { "mp3-stereo-48k", 48000.0, 2 } })
    {
        SCOPED_TRACE (c.seed);
        TemporaryMp3 mp3 (SeedMp3 (c.seed));
        const auto read = IrReader::ReadIrFile (mp3.file.getFile());

        EXPECT_EQ (read.sampleRate, c.rate);
        ASSERT_EQ (read.buffer.getNumChannels(), c.channels);
        // 50 ms in whole frames of 1152 samples: these files carry no gapless header, so the
        // encoder's delay and padding stay in.
        EXPECT_EQ (read.buffer.getNumSamples() % 1152, 0);
        EXPECT_GE (read.buffer.getNumSamples(), juce::roundToInt (0.05 * c.rate));
        EXPECT_LE (read.buffer.getNumSamples(), juce::roundToInt (0.05 * c.rate) + 3 * 1152);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            const auto range = read.buffer.findMinMax (channel, 0, read.buffer.getNumSamples());
            EXPECT_GT (range.getLength(), 0.05f) << "channel " << channel << " is silent";
            EXPECT_LT (range.getLength(), 2.5f);
        }
    }
}

TEST (Mpg123AudioFormat, ASeekReadsTheSameSamplesAsReadingThrough)
{
    auto reader = Open (SeedMp3 ("mp3-stereo-48k"));
    ASSERT_NE (reader, nullptr);
    const auto length = static_cast<int> (reader->lengthInSamples);

    juce::AudioBuffer<float> whole (2, length);
    ASSERT_TRUE (reader->read (&whole, 0, length, 0, true, true));

    // Out of order, and one range running past the end, which reads as silence.
    for (const int start : { 1500, 7, length - 100 })
    {
        juce::AudioBuffer<float> part (2, 300);
        ASSERT_TRUE (reader->read (&part, 0, 300, start, true, true));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (part.getSample (channel, i),
                           start + i < length ? whole.getSample (channel, start + i) : 0.0f)
                    << "start " << start << ", channel " << channel << ", sample " << i;
    }
}

TEST (Mpg123AudioFormat, DamagedFilesFailWithoutACrash)
{
    const auto good = SeedMp3 ("mp3-stereo-48k");

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock noise (4096);
    juce::Random random (42);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (random.nextInt (256));

    juce::MemoryBlock flipped (good);

    for (size_t i = 200; i < flipped.getSize(); i += 37)
        flipped[i] = static_cast<char> (flipped[i] ^ 0x5a);

    juce::MemoryBlock empty;

    // Whatever the decoder makes of them, the IR reader either refuses them or hands back finite,
    // bounded audio; the sanitizer build runs this too.
    for (const auto* bytes : { &truncated, &noise, &flipped, &empty })
    {
        TemporaryMp3 mp3 (*bytes);

        try
        {
            const auto read = IrReader::ReadIrFile (mp3.file.getFile());
            EXPECT_LE (read.buffer.getNumSamples(), 48000);
        }
        catch (const IrReader::FailedToReadIrException&)
        {
        }
        catch (const IrReader::NoIrFileException&)
        {
            // An empty file: the framework deletes rather than writes it.
        }
    }
}
