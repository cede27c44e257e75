/*
 * Tests the render tool in two ways: its option parser in-process, and the built executable as a
 * child process. The executable's output is compared with what the plug-in itself renders
 * in-process for the same vessa, so the tool and the plug-in are held to one result. Other tests
 * cover the plain dry path, the built-in voice, predelay, the dry/wet mix, the state a host would
 * reload, a bare audio file used as the IR, and the exit codes and one-line messages for bad
 * input. Each fixture test works in its own temporary folder and, where it matters, checks that no
 * stray or hidden file is left behind.
 */
#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/PluginTestSupport.h"
#include "plugin/SavedState.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// Unlike the capture tests, the output keeps any framework version banner; tests that count lines
// strip it themselves.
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

// ASSERT inside a void helper only returns from the helper; the calling test goes on but is
// already marked failed.
void WriteBuffer (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    ASSERT_TRUE (IrTestSupport::WriteAudioFile (file, buffer, rate));
}

// Each channel is a sine at its own rate, 0.01 rad per sample for channel 0 and 0.02 for channel
// 1, so swapped channels would be caught.
void WriteWav (const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, 0.5f * std::sin (0.01f * static_cast<float> (i * (channel + 1))));
    WriteBuffer (file, buffer, rate);
}

struct Wav
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    unsigned int bits = 0;
};

// Returns an empty buffer and rate 0 when the file cannot be read.
Wav ReadWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Wav wav;
    if (reader == nullptr)
        return wav;

    wav.rate = reader->sampleRate;
    wav.bits = reader->bitsPerSample;
    wav.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
    return wav;
}

// Both the written metadata and the in-process reference use this one selection, so they name the
// same IR.
IrSelection OneFileSelection (const juce::File& vessa)
{
    return LibraryTestSupport::UserIrSelection (vessa, "Room", "Room", ChannelFormat::mono);
}

/** What the plug-in renders from the one-file vessa for a stereo 48 kHz host, found in-process. */
juce::AudioBuffer<float> RenderIrInProcess (const juce::File& vessa, float predelay)
{
    // Prepared at 48 kHz, the IR file's own rate, with a 512-sample block.
    AudioPluginAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    *processor.GetCore().parameters.predelay = predelay;
    return PluginTestSupport::RenderedIr (processor, OneFileSelection (vessa));
}

class RenderTool : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A user vessa with one mono IR file at 48 kHz, as the library lays it out. */
    juce::File WriteOneFileVessa()
    {
        const auto vessa = folder.getChildFile ("Room");
        vessa.getChildFile ("impulse_responses/Room").createDirectory();
        // A fixed seed makes the noise, and so the IR, the same on every run.
        juce::Random random (23);
        juce::AudioBuffer<float> ir (1, 2400);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (0, i,
                          (random.nextFloat() * 2.0f - 1.0f) * std::exp (static_cast<float> (-i) / 300.0f));
        WriteBuffer (vessa.getChildFile ("impulse_responses/Room/centre.wav"), ir, 48000.0);

        // The metadata is built from the selection itself, so the JSON lists exactly the IR that
        // the reference renders, with the path attribute reset so the file does not carry it.
        auto metadata = OneFileSelection (vessa).vessa;
        metadata.pathAttribute.reset();
        metadata.irs = { OneFileSelection (vessa).ir };
        WriteVessaMetadata (vessa.getChildFile ("Room.json"), metadata);
        return vessa;
    }

    /** `name` in the folder: 64 samples at 48 kHz, 0.5 at the first on each of `channels`. */
    juce::File WriteImpulse (const juce::String& name, int channels)
    {
        const auto file = folder.getChildFile (name);
        // The buffer is cleared first, since a new AudioBuffer's samples are not zeroed.
        juce::AudioBuffer<float> buffer (channels, 64);
        buffer.clear();
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample (channel, 0, 0.5f);
        WriteBuffer (file, buffer, 48000.0);
        return file;
    }

    // Both lists are sorted case-sensitively before comparing, so the order findChildFiles returns
    // does not matter.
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
    // The valid cases cover option order, repeated --set and the ways of naming an IR. The invalid
    // ones include: a missing value; --ir-file with --vessa, --ir or --state; --ir, --format or
    // --spectrogram with no IR source; a zero, non-numeric or overflowing block; an unknown option
    // or format; three channels; malformed --set pairs; and a negative or NaN tail.
    const struct
    {
        std::vector<std::string> arguments;
        bool valid;
    } cases[] = {
        { { "--in", "a.wav", "--out", "b.wav" }, true },
        { { "--out", "b.wav" }, true },
        { { "--out", "b.wav", "--block", "64", "--in", "a.wav", "--quiet" }, true },
        { { "--out", "b.wav", "--vessa", "v", "--ir", "Hall", "--format", "trueStereo", "--channels", "4" },
          true },
        { { "--out", "b.wav", "--set", "predelay_parameter=100", "--set", "trim_parameter=2.5" }, true },
        { { "--out", "b.wav", "--tail", "1.5", "--vessa", "v", "--spectrogram", "s.png" }, true },
        { { "--out", "b.wav", "--ir-file", "ir.wav" }, true },
        { { "--out", "b.wav", "--ir-file", "ir.wav", "--format", "foa", "--spectrogram", "s.png" }, true },
        { { "--out", "b.wav", "--ir-file" }, false },
        { { "--out", "b.wav", "--ir-file", "ir.wav", "--vessa", "v" }, false },
        { { "--out", "b.wav", "--ir-file", "ir.wav", "--ir", "Hall" }, false },
        { { "--out", "b.wav", "--ir", "Hall" }, false },
        { { "--out", "b.wav", "--format", "stereo" }, false },
        { { "--out", "b.wav", "--spectrogram", "s.png" }, false },
        { { "--in", "a.wav" }, false },
        { { "--in", "a.wav", "--out" }, false },
        { { "--out", "b.wav", "--block", "0" }, false },
        { { "--out", "b.wav", "--block", "12x" }, false },
        { { "--out", "b.wav", "--block", "99999999999" }, false },
        { { "--out", "b.wav", "--loud" }, false },
        { { "--out", "b.wav", "--format", "surround" }, false },
        { { "--out", "b.wav", "--channels", "3" }, false },
        { { "--out", "b.wav", "--set", "predelay_parameter" }, false },
        { { "--out", "b.wav", "--set", "=3" }, false },
        { { "--out", "b.wav", "--set", "trim_parameter=lots" }, false },
        { { "--out", "b.wav", "--tail", "-1" }, false },
        { { "--out", "b.wav", "--tail", "nan" }, false },
        { { "--out", "b.wav", "--vessa", "v", "--state", "s.state" }, true },
        { { "--out", "b.wav", "--state", "s.state" }, true },
        { { "--out", "b.wav", "--ir-file", "ir.wav", "--state", "s.state" }, false },
        { { "--out", "b.wav", "--state" }, false },
    };

    // Each case must agree on both sides: options only when valid and an error message only when
    // not, so a rejected line always explains itself.
    for (const auto& c : cases)
    {
        const auto result = RenderOptions::Parse (c.arguments);
        EXPECT_EQ (result.options.has_value(), c.valid) << testing::PrintToString (c.arguments);
        EXPECT_EQ (result.error.empty(), c.valid) << testing::PrintToString (c.arguments);
    }

    // Checks that the values come through as parsed: predelay 100 as a float, a block of 64, and
    // --tail 2 as 2.0 seconds.
    const auto full = RenderOptions::Parse ({ "--out", "b.wav", "--set", "predelay_parameter=100", "--format",
                                              "trueStereo", "--block", "64", "--tail", "2", "--vessa", "v" });
    ASSERT_TRUE (full.options.has_value());
    EXPECT_EQ (full.options->parameterValues,
               (std::vector<std::pair<std::string, float>> { { "predelay_parameter", 100.0f } }));
    EXPECT_EQ (full.options->format, TargetFormat::trueStereo);
    EXPECT_EQ (full.options->blockSize, 64);
    EXPECT_EQ (full.options->tailSeconds, 2.0);
    // --help alone is valid even without --out.
    EXPECT_TRUE (RenderOptions::Parse ({ "--help" }).options->help);
    EXPECT_EQ (
        RenderOptions::Parse ({ "--out", "b.wav", "--ir-file", "ir.wav" }).options->irFile->getFileName(),
        "ir.wav");
}

TEST_F (RenderTool, ABadCommandLineSaysWhatIsWrongOnOneLineAndPointsToHelp)
{
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    // Every failure, including the last case that passes parsing, must give exactly two lines: the
    // tool's name with the offending word, then the pointer to --help.
    const struct
    {
        juce::StringArray arguments;
        const char* mentions;
    } cases[] = {
        { { "--out", out, "--wet" }, "--wet" },
        { { "--out" }, "--out" },
        { {}, "--out" },
        { { "--out", out, "--block", "many" }, "many" },
        { { "--out", out, "--ir-file", out, "--vessa", out }, "--ir-file" },
        { { "--out", out, "--set", "volume=3" }, "volume" }, // found only once the plug-in is there
    };

    for (const auto& c : cases)
    {
        const auto run = RunRender (c.arguments);
        // Trailing whitespace is cut first, so a final newline does not count as a third line.
        auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        // Debug builds of the framework announce its version first.
        if (lines[0].startsWith ("JUCE v"))
            lines.remove (0);
        EXPECT_EQ (run.exitCode, 2) << c.mentions;
        ASSERT_EQ (lines.size(), 2) << run.output;
        EXPECT_TRUE (lines[0].startsWith ("vessas-render: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.mentions)) << lines[0];
        EXPECT_EQ (lines[1], "Try 'vessas-render --help' for more information.");
    }

    const auto help = RunRender ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("--ir-file FILE"));
}

TEST_F (RenderTool, WithoutAnIrTheDefaultMixIsTheInput)
{
    const auto input = folder.getChildFile ("in.wav");
    const auto output = folder.getChildFile ("out.wav");
    // 10007 samples with a block of 333 leaves a partial last block (10007 = 30 × 333 + 17), so
    // the short final block is covered.
    WriteWav (input, 2, 10007, 44100.0);

    const auto run =
        RunRender ({ "--in", input.getFullPathName(), "--out", output.getFullPathName(), "--block", "333" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains (output.getFullPathName()));

    const auto in = ReadWav (input);
    const auto out = ReadWav (output);
    EXPECT_EQ (out.rate, 44100.0);
    EXPECT_EQ (out.bits, 24u);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    ASSERT_EQ (out.audio.getNumSamples(), 10007) << "no IR, so no tail";

    // Half dry, half a flat wet path without an IR: the input itself, from the first sample on
    // (the renderer lets the gains fade in before the file starts).
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 10007; ++i)
            ASSERT_NEAR (out.audio.getSample (channel, i), in.audio.getSample (channel, i), 1.0e-5f)
                << channel << ", " << i;
    // No temporary file is left beside the output.
    EXPECT_TRUE (FolderHoldsOnly ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, WithoutAnInputItRendersTheBuiltInVoice)
{
    const auto output = folder.getChildFile ("voice.wav");
    // Without --in the tool renders its built-in voice, and --quiet must still end with exit code
    // 0.
    const auto run = RunRender ({ "--out", output.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto voice = ReadWav (output);
    EXPECT_EQ (voice.rate, 44100.0);
    EXPECT_EQ (voice.audio.getNumChannels(), 2) << "a mono recording plays on a stereo layout";
    // The length in seconds, samples over rate, must be within 0.1 of 8.35.
    EXPECT_NEAR (voice.audio.getNumSamples() / voice.rate, 8.35, 0.1);
    // An RMS above 0.01 shows the voice is audible rather than silent.
    EXPECT_GT (voice.audio.getRMSLevel (0, 0, voice.audio.getNumSamples()), 0.01f);
}

TEST_F (RenderTool, AnImpulseThroughAVessaGivesTheRenderedIr)
{
    const auto vessa = WriteOneFileVessa();
    const auto impulse = WriteImpulse ("impulse.wav", 2);

    // The reference IR comes from the plug-in itself, with no predelay.
    const auto rendered = RenderIrInProcess (vessa, 0.0f);
    const auto render = [&] (const juce::String& name, const juce::StringArray& extra)
    {
        juce::StringArray arguments { "--in",    impulse.getFullPathName(),
                                      "--out",   folder.getChildFile (name).getFullPathName(),
                                      "--vessa", vessa.getFullPathName(),
                                      "--quiet" };
        arguments.addArray (extra);
        const auto run = RunRender (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // The exit code is checked, but the file is read regardless; a failed run gives an empty
        // buffer, which the size assertion then stops at.
        return ReadWav (folder.getChildFile (name)).audio;
    };

    const auto picture = folder.getChildFile ("ir.png");
    const auto wet = render (
        "wet.wav", { "--set", "dry_wet_mix_parameter=100", "--spectrogram", picture.getFullPathName() });
    // The output is 64 samples of input followed by a tail as long as the IR.
    ASSERT_EQ (wet.getNumSamples(), 64 + rendered.getNumSamples()) << "the tail is the rendered IR's length";
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid()) << "the IR's spectrogram is a readable picture";
    EXPECT_GT (image.getWidth(), 1);

    // Fully wet, each output sample is half the reference, because the input impulse has height
    // 0.5 and the response scales with it.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_NEAR (wet.getSample (channel, i), 0.5f * rendered.getSample (channel, i), 2.0e-5f)
                << "channel " << channel << ", sample " << i;

    // 100 ms of predelay at the file's 48 kHz moves the whole response 4800 samples later.
    const auto delayed = render ("delayed.wav", { "--set", "dry_wet_mix_parameter=100", "--set",
                                                  "predelay_parameter=100", "--tail", "2" });
    // Only channel 0 is checked; the 2-second tail leaves room for the whole response after it has
    // moved 4800 samples.
    EXPECT_LT (delayed.getMagnitude (0, 0, 4800), 1.0e-6f);
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        ASSERT_NEAR (delayed.getSample (0, 4800 + i), wet.getSample (0, i), 2.0e-5f) << "sample " << i;

    // All dry: the input comes back unchanged and the reverb's tail is silence.
    const auto dry = render ("dry.wav", { "--set", "dry_wet_mix_parameter=0" });
    // The impulse's 0.5 comes through unchanged at sample 0.
    EXPECT_NEAR (dry.getSample (0, 0), 0.5f, 1.0e-6f);
    // Everything after the first sample, both the rest of the impulse file and the tail, must stay
    // below 1e-6.
    EXPECT_LT (dry.getMagnitude (0, 1, dry.getNumSamples() - 1), 1.0e-6f);
}

TEST_F (RenderTool, WritesTheStateAHostWouldSaveWithTheVessaAndTheParameters)
{
    const auto vessa = WriteOneFileVessa();
    const auto state = folder.getChildFile ("room.state");
    const auto run = RunRender ({ "--in", WriteImpulse ("impulse.wav", 2).getFullPathName(), "--out",
                                  folder.getChildFile ("out.wav").getFullPathName(), "--vessa",
                                  vessa.getFullPathName(), "--set", "dry_wet_mix_parameter=80", "--set",
                                  "predelay_parameter=25", "--state", state.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // A fresh plug-in, as a host reopening the project makes one, reads it back.
    juce::MemoryBlock chunk;
    ASSERT_TRUE (state.loadFileAsData (chunk));
    AudioPluginAudioProcessor processor;
    auto& core = processor.GetCore();
    // The chunk is read through the fresh processor's parameter state, and the mix and predelay
    // checks below rely on that.
    const auto stored =
        SavedState::Read (core.parameterState, chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_TRUE (stored.has_value()) << "the state names the IR it rendered with";
    const auto selection = stored->get<IrSelection>();
    const auto expected = OneFileSelection (vessa);
    EXPECT_EQ (selection.vessa.pathAttribute, expected.vessa.pathAttribute);
    EXPECT_EQ (selection.ir.relativePath, expected.ir.relativePath);
    // With no --format given, the state records stereo.
    EXPECT_EQ (selection.targetFormat, TargetFormat::stereo);
    EXPECT_FLOAT_EQ (core.parameters.dryWetMix->get(), 80.0f);
    EXPECT_FLOAT_EQ (core.parameters.predelay->get(), 25.0f);
    // Only the vessa folder and the three written files may be present.
    EXPECT_TRUE (FolderHoldsOnly ({ "Room", "impulse.wav", "out.wav", "room.state" }));
}

TEST_F (RenderTool, AnAudioFileServesAsTheIrWithoutAVessa)
{
    // The same mono file, once inside a vessa and once on its own, renders the same IR.
    const auto vessa = WriteOneFileVessa();
    const auto irFile = folder.getChildFile ("my room.wav");
    // A copy of the vessa's own IR file, under a name with a space, so paths with spaces are
    // exercised.
    ASSERT_TRUE (vessa.getChildFile ("impulse_responses/Room/centre.wav").copyFileTo (irFile));
    const auto impulse = WriteImpulse ("impulse.wav", 2);
    const auto rendered = RenderIrInProcess (vessa, 0.0f);
    ASSERT_GT (rendered.getNumSamples(), 0);

    const auto output = folder.getChildFile ("wet.wav");
    const auto picture = folder.getChildFile ("room.png");
    const auto run = RunRender ({ "--in", impulse.getFullPathName(), "--out", output.getFullPathName(),
                                  "--ir-file", irFile.getFullPathName(), "--set", "dry_wet_mix_parameter=100",
                                  "--spectrogram", picture.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The summary names the IR file and the format chosen for the stereo output.
    EXPECT_TRUE (run.output.contains ("with my room.wav (stereo)")) << run.output;

    const auto wet = ReadWav (output).audio;
    ASSERT_EQ (wet.getNumSamples(), 64 + rendered.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_NEAR (wet.getSample (channel, i), 0.5f * rendered.getSample (channel, i), 2.0e-5f)
                << "channel " << channel << ", sample " << i;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (picture).isValid());

    // A stereo file keeps its sides apart; mono output folds it down.
    const auto stereoIr = folder.getChildFile ("stereo.wav");
    {
        // The left impulse sits at sample 0 and the right at 2400 (50 ms at 48 kHz), so the two
        // sides can be told apart in time.
        juce::AudioBuffer<float> ir (2, 4800);
        ir.clear();
        ir.setSample (0, 0, 1.0f);
        ir.setSample (1, 2400, 1.0f);
        WriteBuffer (stereoIr, ir, 48000.0);
    }
    const auto sides = folder.getChildFile ("sides.wav");
    const auto stereoRun =
        RunRender ({ "--in", impulse.getFullPathName(), "--out", sides.getFullPathName(), "--ir-file",
                     stereoIr.getFullPathName(), "--set", "dry_wet_mix_parameter=100", "--quiet" });
    ASSERT_EQ (stereoRun.exitCode, 0) << stereoRun.output;
    const auto heard = ReadWav (sides).audio;
    ASSERT_EQ (heard.getNumChannels(), 2);
    // Left's first sample must beat ten times the right's peak over the first 2000 samples, which
    // end before the right impulse.
    EXPECT_GT (std::abs (heard.getSample (0, 0)), 10.0f * heard.getMagnitude (1, 0, 2000)) << "left first";
    // Around sample 2400, the right must beat the left tenfold.
    EXPECT_GT (heard.getMagnitude (1, 2300, 200), 10.0f * heard.getMagnitude (0, 2300, 200)) << "right later";

    const auto monoImpulse = WriteImpulse ("mono impulse.wav", 1);
    const auto mono =
        RunRender ({ "--in", monoImpulse.getFullPathName(), "--out", sides.getFullPathName(), "--ir-file",
                     stereoIr.getFullPathName(), "--channels", "1", "--format", "mono", "--quiet" });
    ASSERT_EQ (mono.exitCode, 0) << mono.output;
    EXPECT_EQ (ReadWav (sides).audio.getNumChannels(), 1);
}

TEST_F (RenderTool, FailsWithItsExitCodeAndLeavesNoOutput)
{
    const auto good = folder.getChildFile ("good.wav");
    WriteWav (good, 1, 1000, 48000.0);
    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto sixChannels = folder.getChildFile ("six.wav");
    WriteWav (sixChannels, 6, 100, 48000.0);
    const auto vessa = WriteOneFileVessa();
    const auto broken = folder.getChildFile ("broken");
    // A JSON file cut off mid-value, so the vessa's metadata cannot be parsed.
    broken.getChildFile ("Broken.json").create();
    broken.getChildFile ("Broken.json").replaceWithText ("{ \"title\": ");
    const auto hollow = folder.getChildFile ("hollow");
    // hollow is the good vessa with its only IR file removed, so its metadata points at nothing.
    vessa.copyDirectoryTo (hollow);
    hollow.getChildFile ("impulse_responses/Room/centre.wav").deleteFile();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto in = good.getFullPathName();
    const auto stereo = folder.getChildFile ("stereo.wav");
    WriteWav (stereo, 2, 1000, 48000.0);

    // Exit code 2 marks bad command lines, including unknown or out-of-range parameters. Code 3
    // marks a file or folder that cannot be read or written. Code 4 marks a vessa or IR file that
    // is unusable or cannot give the requested format.
    const struct
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
    } cases[] = {
        { "unknown option", { "--in", in, "--out", out, "--wet" }, 2 },
        { "spectrogram without a vessa", { "--in", in, "--out", out, "--spectrogram", out + ".png" }, 2 },
        { "spectrogram folder missing",
          { "--in", in, "--out", out, "--vessa", vessa.getFullPathName(), "--spectrogram",
            folder.getChildFile ("no/ir.png").getFullPathName() },
          3 },
        { "state folder missing",
          { "--in", in, "--out", out, "--state", folder.getChildFile ("no/s.state").getFullPathName() },
          3 },
        { "bad block", { "--in", in, "--out", out, "--block", "-4" }, 2 },
        { "IR without a vessa", { "--in", in, "--out", out, "--ir", "Room" }, 2 },
        { "unknown parameter", { "--in", in, "--out", out, "--set", "volume=3" }, 2 },
        { "parameter out of range", { "--in", in, "--out", out, "--set", "bass_parameter=9" }, 2 },
        { "missing input", { "--in", folder.getChildFile ("none.wav").getFullPathName(), "--out", out }, 3 },
        { "not audio", { "--in", text.getFullPathName(), "--out", out }, 3 },
        { "input is a folder", { "--in", folder.getFullPathName(), "--out", out }, 3 },
        { "six channels", { "--in", sixChannels.getFullPathName(), "--out", out }, 3 },
        { "no output folder",
          { "--in", in, "--out", folder.getChildFile ("no/out.wav").getFullPathName() },
          3 },
        { "missing vessa",
          { "--in", in, "--out", out, "--vessa", folder.getChildFile ("nowhere").getFullPathName() },
          3 },
        { "unknown IR", { "--in", in, "--out", out, "--vessa", vessa.getFullPathName(), "--ir", "Cave" }, 4 },
        { "format for another layout",
          { "--in", in, "--out", out, "--vessa", vessa.getFullPathName(), "--format", "quadraphonic" },
          4 },
        { "IR that cannot be true stereo",
          { "--in", in, "--out", out, "--vessa", vessa.getFullPathName(), "--format", "trueStereo" },
          4 },
        { "broken metadata", { "--in", in, "--out", out, "--vessa", broken.getFullPathName() }, 4 },
        { "IR files missing", { "--in", in, "--out", out, "--vessa", hollow.getFullPathName() }, 4 },
        { "missing IR file",
          { "--in", in, "--out", out, "--ir-file", folder.getChildFile ("none.wav").getFullPathName() },
          3 },
        { "IR file not audio", { "--in", in, "--out", out, "--ir-file", text.getFullPathName() }, 3 },
        { "IR file of six channels",
          { "--in", in, "--out", out, "--ir-file", sixChannels.getFullPathName() },
          4 },
        { "one stereo file as true stereo",
          { "--in", in, "--out", out, "--ir-file", stereo.getFullPathName(), "--format", "trueStereo" },
          4 },
        { "IR file format for another layout",
          { "--in", in, "--out", out, "--ir-file", good.getFullPathName(), "--format", "quadraphonic" },
          4 },
    };

    for (const auto& c : cases)
    {
        const auto run = RunRender (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        // Every failure must print something.
        EXPECT_FALSE (run.output.trim().isEmpty()) << c.name;
        // No output file is left, not even a partly written one.
        EXPECT_FALSE (juce::File (out).exists()) << c.name;
        // The pattern ".*" matches names that start with a dot, so a hidden temporary file left
        // behind fails the case.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
            << c.name << ": a hidden temporary file";
    }
}
