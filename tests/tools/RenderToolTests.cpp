#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run RunRender (const juce::StringArray& arguments)
{
    juce::StringArray command { VESSAS_RENDER_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

void WriteWav (const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, 0.5f * std::sin (0.01f * static_cast<float> (i * (channel + 1))));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

class RenderTool : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    bool FolderHoldsOnly (const juce::StringArray& names) const
    {
        juce::StringArray found;
        // Hidden entries count too: a temporary file left behind is a failure.
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            found.add (entry.getFileName());
        found.sort (false);
        auto expected = names;
        expected.sort (false);
        return found == expected;
    }
};
} // namespace

TEST (RenderOptions, ParsesTheCommandLine)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool valid;
        int blockSize;
    } cases[] = {
        { { "--in", "a.wav", "--out", "b.wav" }, true, 512 },
        { { "--out", "b.wav", "--block", "64", "--in", "a.wav", "--quiet" }, true, 64 },
        { { "--in", "a.wav", "--out", "b.wav", "--block", "1" }, true, 1 },
        { { "--in", "a.wav" }, false, 0 },
        { { "--out", "b.wav" }, false, 0 },
        { { "--in", "a.wav", "--out" }, false, 0 },
        { { "--in", "a.wav", "--out", "b.wav", "--block", "0" }, false, 0 },
        { { "--in", "a.wav", "--out", "b.wav", "--block", "12x" }, false, 0 },
        { { "--in", "a.wav", "--out", "b.wav", "--block", "99999999999" }, false, 0 },
        { { "--in", "a.wav", "--out", "b.wav", "--loud" }, false, 0 },
        { { "--in", "a.wav", "--out", "b.wav", "--spectrogram", "ir.png" }, true, 512 },
        { { "--in", "a.wav", "--out", "b.wav", "--spectrogram" }, false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto result = RenderOptions::Parse (c.arguments);
        EXPECT_EQ (result.options.has_value(), c.valid) << testing::PrintToString (c.arguments);
        if (c.valid && result.options)
        {
            EXPECT_EQ (result.options->blockSize, c.blockSize);
        }
        else
        {
            EXPECT_FALSE (result.error.empty());
        }
    }

    EXPECT_TRUE (RenderOptions::Parse ({ "--help" }).options->help);
    EXPECT_FALSE (RenderOptions::Parse ({ "--in", "a.wav", "--out", "b.wav" }).options->spectrogram);
    EXPECT_EQ (RenderOptions::Parse ({ "--in", "a.wav", "--out", "b.wav", "--spectrogram", "ir.png" })
                   .options->spectrogram->getFileName(),
               "ir.png");
}

TEST_F (RenderTool, RendersAFileAtTheHostsBlockSize)
{
    const auto input = folder.getChildFile ("in.wav");
    const auto output = folder.getChildFile ("out.wav");
    WriteWav (input, 2, 10007, 44100.0);

    const auto run =
        RunRender ({ "--in", input.getFullPathName(), "--out", output.getFullPathName(), "--block", "333" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains (output.getFullPathName()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> in (formats.createReaderFor (input));
    std::unique_ptr<juce::AudioFormatReader> out (formats.createReaderFor (output));
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->numChannels, 2u);
    EXPECT_EQ (out->bitsPerSample, 24u);
    EXPECT_EQ (out->sampleRate, 44100.0);
    ASSERT_EQ (out->lengthInSamples, 10007);

    // Without an IR the default half-wet mix of a flat equaliser is the input, once the gains have
    // faded in over their first tenth of a second.
    juce::AudioBuffer<float> a (2, 10007), b (2, 10007);
    in->read (&a, 0, 10007, 0, true, true);
    out->read (&b, 0, 10007, 0, true, true);
    EXPECT_LT (b.getMagnitude (0, 0, 16), 0.01f * a.getMagnitude (0, 0, 16) + 1.0e-6f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 4410; i < 10007; ++i)
            ASSERT_NEAR (a.getSample (channel, i), b.getSample (channel, i), 1.0e-5f) << channel << ", " << i;
    EXPECT_TRUE (FolderHoldsOnly ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, FailsWithItsExitCodeAndLeavesNoOutput)
{
    const auto good = folder.getChildFile ("good.wav");
    WriteWav (good, 1, 1000, 48000.0);
    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto sixChannels = folder.getChildFile ("six.wav");
    WriteWav (sixChannels, 6, 100, 48000.0);
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    const struct
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
    } cases[] = {
        { "unknown option", { "--in", good.getFullPathName(), "--out", out, "--wet" }, 2 },
        { "bad block", { "--in", good.getFullPathName(), "--out", out, "--block", "-4" }, 2 },
        { "missing input", { "--in", folder.getChildFile ("none.wav").getFullPathName(), "--out", out }, 3 },
        { "not audio", { "--in", text.getFullPathName(), "--out", out }, 3 },
        { "input is a folder", { "--in", folder.getFullPathName(), "--out", out }, 3 },
        { "six channels", { "--in", sixChannels.getFullPathName(), "--out", out }, 3 },
        { "no output folder",
          { "--in", good.getFullPathName(), "--out", folder.getChildFile ("no/out.wav").getFullPathName() },
          3 },
    };

    for (const auto& c : cases)
    {
        const auto run = RunRender (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        EXPECT_FALSE (run.output.trim().isEmpty()) << c.name;
        EXPECT_TRUE (FolderHoldsOnly ({ "good.wav", "text.wav", "six.wav" })) << c.name;
    }
}

TEST_F (RenderTool, ASpectrogramWithoutAnIrFailsWithItsOwnCodeButKeepsTheAudio)
{
    const auto input = folder.getChildFile ("in.wav");
    WriteWav (input, 2, 4800, 48000.0);
    const auto output = folder.getChildFile ("out.wav");
    const auto picture = folder.getChildFile ("ir.png");

    const auto run = RunRender ({ "--in", input.getFullPathName(), "--out", output.getFullPathName(),
                                  "--spectrogram", picture.getFullPathName() });
    EXPECT_EQ (run.exitCode, 4) << run.output;
    EXPECT_TRUE (run.output.contains ("no impulse response is loaded")) << run.output;
    EXPECT_TRUE (FolderHoldsOnly ({ "in.wav", "out.wav" })) << "the audio is written, no picture";

    // A picture that could never be written is refused before anything is rendered.
    output.deleteFile();
    const auto nowhere = RunRender ({ "--in", input.getFullPathName(), "--out", output.getFullPathName(),
                                      "--spectrogram", folder.getChildFile ("no/ir.png").getFullPathName() });
    EXPECT_EQ (nowhere.exitCode, 3) << nowhere.output;
    EXPECT_TRUE (FolderHoldsOnly ({ "in.wav" }));
}
