/*
 * Tests IrReader, which reads an IR's files from a folder and remixes them to a target channel
 * format. A fixture writes six small audio files with known sample values into a temporary folder.
 * The Channel helpers compute what each output channel should hold from the same value function V.
 * The remix test runs pairings of channel format and target and checks channel count, length,
 * rate, bit depth and every sample. Where no remix rule exists, it checks that the output buffer
 * is left as passed in. Other tests check which bad inputs throw which exception, and how an empty
 * centre name on a file path is read.
 */
#include "ir/IrReader.h"

#include "IrTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace
{
using IrTestSupport::WriteAudioFile;
using Channel = std::function<float (int)>;

/** A distinct, slowly rising value for every file and channel, so each output sample shows where
    it came from. */
float V (int file, int channel, int i)
{
    // Example: file 1, channel 1, sample 10 gives 0.1 + 0.01 + 0.001 = 0.111. The file term moves
    // in steps of 0.05, so results from different files sit far apart.
    return 0.05f * static_cast<float> (file + 1) + 0.01f * static_cast<float> (channel)
           + 0.0001f * static_cast<float> (i);
}

// One test file: its name inside the folder, channel count, length in samples and the sample rate
// written to its header.
struct FileSpec
{
    const char* name;
    int channels;
    int length;
    double sampleRate;
};

// Indexes into files in the same order; the index is also the file argument passed to V, so
// expected values can be rebuilt from it.
enum FileId
{
    monoFile,
    stereoFile,
    fourFile,
    leftFile,
    rightFile,
    leftMonoFile,
};

// Left and right differ in length, 100 against 80, so remixes show padding of the shorter file
// with silence. The rates differ, so each case shows which file's rate the reader reports.
const FileSpec files[] = {
    { "mono.wav", 1, 120, 48000.0 }, { "stereo.aiff", 2, 120, 44100.0 }, { "four.flac", 4, 120, 96000.0 },
    { "left.wav", 2, 100, 44100.0 }, { "right.flac", 2, 80, 48000.0 },   { "left-mono.wav", 1, 100, 22050.0 },
};

class IrReaderTest : public testing::Test
{
protected:
    // Writes every file in files to the temporary folder before each test, filling sample i of
    // each channel with V of that file, channel and i.
    void SetUp() override
    {
        // The temporary path is used as a folder, so it is created here as a directory before any
        // file is written into it.
        ASSERT_TRUE (folder.getFile().createDirectory());

        for (int id = 0; id < static_cast<int> (std::size (files)); ++id)
        {
            const auto& file = files[id];
            juce::AudioBuffer<float> buffer (file.channels, file.length);

            for (int channel = 0; channel < file.channels; ++channel)
                for (int i = 0; i < file.length; ++i)
                    buffer.setSample (channel, i, V (id, channel, i));

            // The files are written at WriteAudioFile's default depth; the remix test expects a
            // bit depth of 24 back from every one of them.
            ASSERT_TRUE (WriteAudioFile (Dir().getChildFile (file.name), buffer, file.sampleRate))
                << file.name;
        }
    }

    juce::File Dir() const { return folder.getFile(); }

    juce::TemporaryFile folder;
};

/** An IR's layout and files; the folder and target format are filled in where it is read. */
struct Ir
{
    // The three optional names become the position map in centre, left, right order. An absent
    // name, rather than an empty one, marks a position as unused.
    Ir (ChannelFormat formatToUse, std::optional<std::string> centre, std::optional<std::string> left = {},
        std::optional<std::string> right = {})
        : format (formatToUse)
        , map { std::move (centre), std::move (left), std::move (right) }
    {
    }

    // Builds the reader's input from the folder, this format and map, and the chosen target.
    IrFiles In (const juce::File& directory, TargetFormat target) const
    {
        return { directory, format, map, target };
    }

    ChannelFormat format;
    PositionMap map;
};

// Expected channel that is exactly one channel of one file, unchanged.
Channel Of (int file, int channel)
{
    return [=] (int i)
    {
        return V (file, channel, i);
    };
}

/** 0.5 × (a + b) while b lasts, 0.5 × a after it. */
Channel Half (int fileA, int channelA, int fileB, int channelB, int lengthB)
{
    return [=] (int i)
    {
        // Example with lengthB 80: at i = 90 only the first file remains, so the result is 0.5 ×
        // V(fileA, channelA, 90). The tail is still halved, not passed through at full level.
        return 0.5f * (V (fileA, channelA, i) + (i < lengthB ? V (fileB, channelB, i) : 0.0f));
    };
}

// Expected result of folding a multichannel file to mono: the plain sum of its first channels,
// with no division by their count.
Channel Sum (int file, int channels)
{
    return [=] (int i)
    {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += V (file, channel, i);
        return sum;
    };
}

// Expected channel from a shorter file inside a longer output: the channel's values up to length,
// then silence.
Channel Until (Channel channel, int length)
{
    return [=] (int i)
    {
        return i < length ? channel (i) : 0.0f;
    };
}

const Channel silent = [] (int)
{
    return 0.0f;
};
} // namespace

TEST_F (IrReaderTest, RemixesEveryChannelFormatToEveryTargetFormat)
{
    using C = ChannelFormat;
    using T = TargetFormat;
    // Passed for the left or right name where a case needs that position absent.
    const auto none = std::nullopt;

    const struct
    {
        const char* name;
        Ir ir;
        TargetFormat target;
        /** Empty: no rule, so the output stays as passed in. */
        std::vector<Channel> expected;
        // Expected output length; the longer file's length when two files are combined, as in the
        // 100-sample left and right cases.
        int length;
        // Expected rate; where two files are combined, the cases expect the left file's rate.
        double sampleRate;
    } cases[] = {
        { "mono to mono", Ir (C::mono, "mono.wav"), T::mono, { Of (monoFile, 0) }, 120, 48000.0 },
        { "mono to stereo",
          Ir (C::mono, "mono.wav"),
          T::stereo,
          { Of (monoFile, 0), Of (monoFile, 0) },
          120,
          48000.0 },
        { "mono to quadraphonic",
          Ir (C::mono, "mono.wav"),
          T::quadraphonic,
          { Of (monoFile, 0), Of (monoFile, 0), Of (monoFile, 0), Of (monoFile, 0) },
          120,
          48000.0 },
        { "mono to foa",
          Ir (C::mono, "mono.wav"),
          T::foa,
          { Of (monoFile, 0), Of (monoFile, 0), Of (monoFile, 0), Of (monoFile, 0) },
          120,
          48000.0 },
        { "mono to true stereo", Ir (C::mono, "mono.wav"), T::trueStereo, {}, 0, 0.0 },
        { "stereo centre to mono",
          Ir (C::stereo, "stereo.aiff"),
          T::mono,
          { Half (stereoFile, 0, stereoFile, 1, 120) },
          120,
          44100.0 },
        { "stereo left and right to mono",
          Ir (C::stereo, none, "left.wav", "right.flac"),
          T::mono,
          { Half (leftFile, 0, rightFile, 1, 80) },
          100,
          44100.0 },
        { "stereo centre to stereo",
          Ir (C::stereo, "stereo.aiff"),
          T::stereo,
          { Of (stereoFile, 0), Of (stereoFile, 1) },
          120,
          44100.0 },
        { "stereo centre wins over left and right",
          Ir (C::stereo, "stereo.aiff", "left.wav", "right.flac"),
          T::stereo,
          { Of (stereoFile, 0), Of (stereoFile, 1) },
          120,
          44100.0 },
        { "stereo left and right to stereo",
          Ir (C::stereo, none, "left.wav", "right.flac"),
          T::stereo,
          { Half (leftFile, 0, rightFile, 0, 80), Half (leftFile, 1, rightFile, 1, 80) },
          100,
          44100.0 },
        { "stereo left and right to true stereo",
          Ir (C::stereo, "stereo.aiff", "left.wav", "right.flac"),
          T::trueStereo,
          { Of (leftFile, 0), Of (leftFile, 1), Until (Of (rightFile, 0), 80),
            Until (Of (rightFile, 1), 80) },
          100,
          44100.0 },
        { "mono files as true stereo leave the missing channels silent",
          Ir (C::stereo, none, "left-mono.wav", "right.flac"),
          T::trueStereo,
          { Of (leftMonoFile, 0), silent, Until (Of (rightFile, 0), 80), Until (Of (rightFile, 1), 80) },
          100,
          22050.0 },
        { "stereo centre alone to true stereo", Ir (C::stereo, "stereo.aiff"), T::trueStereo, {}, 0, 0.0 },
        { "stereo to foa", Ir (C::stereo, "stereo.aiff"), T::foa, {}, 0, 0.0 },
        { "stereo to quadraphonic", Ir (C::stereo, "stereo.aiff"), T::quadraphonic, {}, 0, 0.0 },
        { "foa to mono sums unscaled",
          Ir (C::foa, "four.flac"),
          T::mono,
          { Sum (fourFile, 4) },
          120,
          96000.0 },
        { "foa to foa",
          Ir (C::foa, "four.flac"),
          T::foa,
          { Of (fourFile, 0), Of (fourFile, 1), Of (fourFile, 2), Of (fourFile, 3) },
          120,
          96000.0 },
        { "foa to quadraphonic",
          Ir (C::foa, "four.flac"),
          T::quadraphonic,
          { Of (fourFile, 0), Of (fourFile, 1), Of (fourFile, 2), Of (fourFile, 3) },
          120,
          96000.0 },
        { "foa to stereo", Ir (C::foa, "four.flac"), T::stereo, {}, 0, 0.0 },
        { "quadraphonic to mono sums unscaled",
          Ir (C::quadraphonic, "four.flac"),
          T::mono,
          { Sum (fourFile, 4) },
          120,
          96000.0 },
        { "quadraphonic to quadraphonic",
          Ir (C::quadraphonic, "four.flac"),
          T::quadraphonic,
          { Of (fourFile, 0), Of (fourFile, 1), Of (fourFile, 2), Of (fourFile, 3) },
          120,
          96000.0 },
        { "quadraphonic to foa", Ir (C::quadraphonic, "four.flac"), T::foa, {}, 0, 0.0 },
        { "quadraphonic to true stereo", Ir (C::quadraphonic, "four.flac"), T::trueStereo, {}, 0, 0.0 },
        { "stereo without left and right", Ir (C::stereo, none, "left.wav"), T::stereo, {}, 0, 0.0 },
        // Files whose channel count differs from their record's still give the target's count.
        { "a mono file named stereo plays on both sides",
          Ir (C::stereo, "mono.wav"),
          T::stereo,
          { Of (monoFile, 0), Of (monoFile, 0) },
          120,
          48000.0 },
        { "a mono left file named stereo averages into both sides",
          Ir (C::stereo, none, "left-mono.wav", "right.flac"),
          T::stereo,
          { Half (leftMonoFile, 0, rightFile, 0, 80), Half (leftMonoFile, 0, rightFile, 1, 80) },
          100,
          22050.0 },
        { "a stereo file named mono keeps its first channel",
          Ir (C::mono, "stereo.aiff"),
          T::mono,
          { Of (stereoFile, 0) },
          120,
          44100.0 },
        { "a four-channel file named stereo keeps its first two",
          Ir (C::stereo, "four.flac"),
          T::stereo,
          { Of (fourFile, 0), Of (fourFile, 1) },
          120,
          96000.0 },
        { "a stereo file named foa repeats its last channel",
          Ir (C::foa, "stereo.aiff"),
          T::foa,
          { Of (stereoFile, 0), Of (stereoFile, 1), Of (stereoFile, 1), Of (stereoFile, 1) },
          120,
          44100.0 },
    };

    for (const auto& c : cases)
    {
        // A sentinel shows whether the reader wrote anything at all.
        IrFileData out;
        // Sentinel: a 1 × 3 buffer with 42 in the middle. If the shape and the value survive, the
        // reader returned without writing.
        out.buffer.setSize (1, 3);
        out.buffer.clear();
        out.buffer.setSample (0, 1, 42.0f);

        // ReadIr is called for every case, including those with no rule; the no-rule cases must
        // then leave the sentinel as it was.
        IrReader::ReadIr (c.ir.In (Dir(), c.target), out);
        // CanRemix must agree with the table: a rule exists exactly where the case lists expected
        // channels.
        EXPECT_EQ (IrReader::CanRemix (c.ir.format, c.ir.map, c.target), !c.expected.empty()) << c.name;

        if (c.expected.empty())
        {
            EXPECT_EQ (out.buffer.getNumChannels(), 1) << c.name;
            EXPECT_EQ (out.buffer.getNumSamples(), 3) << c.name;
            EXPECT_EQ (out.buffer.getSample (0, 1), 42.0f) << c.name;
            continue;
        }

        // ASSERT rather than EXPECT, because the sample loop below indexes by these counts.
        ASSERT_EQ (out.buffer.getNumChannels(), static_cast<int> (c.expected.size())) << c.name;
        ASSERT_EQ (out.buffer.getNumSamples(), c.length) << c.name;
        EXPECT_EQ (out.sampleRate, c.sampleRate) << c.name;
        // Every file was written at the helper's default depth, so the reported bit depth is the
        // same for all cases.
        EXPECT_EQ (out.bitDepth, 24.0) << c.name;

        // Values went through audio files and, for some cases, averaging, so samples are compared
        // within 2e-5 rather than exactly.
        for (int channel = 0; channel < out.buffer.getNumChannels(); ++channel)
            for (int i = 0; i < c.length; ++i)
                ASSERT_NEAR (out.buffer.getSample (channel, i), c.expected[static_cast<size_t> (channel)](i),
                             2.0e-5)
                    << c.name << ", channel " << channel << ", sample " << i;
    }
}

TEST_F (IrReaderTest, MissingDamagedAndEscapingFilesFailClearly)
{
    // Text content under an audio file name must fail to read rather than be reported as missing.
    const auto textFile = Dir().getChildFile ("notes.wav");
    ASSERT_TRUE (textFile.replaceWithText ("these are notes, not audio"));

    // A valid header whose data chunk claims about a gigabyte more than the file holds.
    const auto damaged = Dir().getChildFile ("damaged.wav");
    // The damaged file starts as a copy of a valid WAV file. Only its data chunk's size field is
    // rewritten, so the header still parses.
    ASSERT_TRUE (Dir().getChildFile ("left.wav").copyFileTo (damaged));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (damaged.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        const std::string_view tag = "data";
        const auto* found = std::search (data, data + bytes.getSize(), tag.begin(), tag.end());
        ASSERT_NE (found, data + bytes.getSize());
        // In a WAV chunk the four-byte tag is followed by the four-byte size, so the size field
        // starts four bytes after the tag.
        const auto offset = static_cast<int> (found - data) + 4;
        const juce::uint32 claimed = 0x3fffff00;
        bytes.copyFrom (&claimed, offset, 4);
        ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // A valid two-channel file with no samples at all.
    ASSERT_TRUE (WriteAudioFile (Dir().getChildFile ("empty.wav"), juce::AudioBuffer<float> (2, 0), 48000.0));

    // Headers that claim a rate no interface runs at: every later stage divides by the rate and
    // sizes its buffers from it (at 1 Hz a 48 kHz session would resample to 48000 times the length).
    for (const auto& [name, rate] : { std::pair<const char*, juce::uint32> { "1hz.wav", 1 },
                                      std::pair<const char*, juce::uint32> { "2mhz.wav", 2000000 } })
    {
        const auto file = Dir().getChildFile (name);
        ASSERT_TRUE (Dir().getChildFile ("mono.wav").copyFileTo (file));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        const std::string_view tag = "fmt ";
        const auto* fmt = std::search (data, data + bytes.getSize(), tag.begin(), tag.end());
        ASSERT_NE (fmt, data + bytes.getSize());
        // In the fmt chunk, the rate follows the 4-byte tag, the 4-byte chunk size, the 2-byte
        // format code and the 2-byte channel count, hence 12 bytes.
        bytes.copyFrom (&rate, static_cast<int> (fmt - data) + 12, 4); // the fmt chunk's sample rate
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // 61 seconds at 8 kHz, just over the one-minute limit the cases test for.
    juce::AudioBuffer<float> overAMinute (1, 61 * 8000);
    overAMinute.clear();
    ASSERT_TRUE (WriteAudioFile (Dir().getChildFile ("long.wav"), overAMinute, 8000.0, 16));

    // One NaN in an otherwise silent file, written at 32 bits.
    juce::AudioBuffer<float> withNan (1, 10);
    withNan.clear();
    withNan.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (WriteAudioFile (Dir().getChildFile ("nan.wav"), withNan, 48000.0, 32));

    // An existing directory, named by a case in place of a file.
    ASSERT_TRUE (Dir().getChildFile ("sub").createDirectory());

    // Names that do not lead to a regular file inside the folder are expected to throw
    // NoIrFileException. Files that exist but whose content is rejected are expected to throw
    // FailedToReadIrException.
    enum class Outcome
    {
        noFile,
        failedToRead,
    };

    const struct
    {
        const char* name;
        std::string centre;
        Outcome outcome;
    } cases[] = {
        { "missing file", "absent.wav", Outcome::noFile },
        { "a directory", "sub", Outcome::noFile },
        { "empty name: the IR folder itself", "", Outcome::noFile },
        { "climbing out of the folder", "../mono.wav", Outcome::noFile },
        { "an absolute path", Dir().getChildFile ("mono.wav").getFullPathName().toStdString(),
          Outcome::noFile },
        { "text named .wav", "notes.wav", Outcome::failedToRead },
        { "header claiming more than the file holds", "damaged.wav", Outcome::failedToRead },
        { "a rate of 1 Hz", "1hz.wav", Outcome::failedToRead },
        { "a rate of 2 MHz", "2mhz.wav", Outcome::failedToRead },
        { "longer than a minute", "long.wav", Outcome::failedToRead },
        { "no samples", "empty.wav", Outcome::failedToRead },
        { "a sample that is not a number", "nan.wav", Outcome::failedToRead },
    };

    for (const auto& c : cases)
    {
        IrFileData out;
        const auto read = [&]
        {
            // Every case reads a single centre file as mono to mono, so only the file itself can
            // cause the failure.
            IrReader::ReadIr (Ir (ChannelFormat::mono, c.centre).In (Dir(), TargetFormat::mono), out);
        };

        if (c.outcome == Outcome::noFile)
            EXPECT_THROW (read(), IrReader::NoIrFileException) << c.name;
        else
            EXPECT_THROW (read(), IrReader::FailedToReadIrException) << c.name;

        // Even after an exception the output buffer must hold no samples.
        EXPECT_EQ (out.buffer.getNumSamples(), 0) << c.name;
    }

    // A default-constructed juce::File, with no path, must throw NoIrFileException.
    EXPECT_THROW (IrReader::ReadIrFile (juce::File()), IrReader::NoIrFileException);
}

TEST_F (IrReaderTest, AnEmptyCentreNamingAFileReadsThatFile)
{
    IrFileData out;
    // Here the folder argument is mono.wav itself and the centre name is empty, so the reader
    // reads that file. This contrasts with the failure case, where an empty name on a real folder
    // leaves the folder itself.
    IrReader::ReadIr (Ir (ChannelFormat::mono, "").In (Dir().getChildFile ("mono.wav"), TargetFormat::stereo),
                      out);

    EXPECT_EQ (out.buffer.getNumChannels(), 2);
    // The mono file remixed to stereo keeps its 120 samples and gains a second channel.
    EXPECT_EQ (out.buffer.getNumSamples(), 120);
}
