/*
 * Runs the capture tool as a child process and checks both of its commands: sweep writes a test
 * sweep WAV, and deconvolve turns a recording of that sweep into an impulse response. The
 * round-trip test plays the generated sweep through a simulated stereo room. It then deconvolves
 * the recording twice, once with settings read back from the sweep file and once with the same
 * settings typed out, and compares each result with the room's reference response. Other tests
 * check exit codes and one-line messages for bad recordings and bad command lines, and that the
 * settings note round-trips.
 */
#include "capture/CaptureTestSupport.h"
#include "ir/IrTestSupport.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureTool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace CaptureTestSupport;

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// Stdout and stderr arrive as one string. A process that cannot start reports exit code -1, so the
// failing assertion shows why.
Run RunCapture (const juce::StringArray& arguments)
{
    juce::StringArray command { VESSAS_CAPTURE_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };

    // Output is read to its end first; the exit code is taken after a wait of at most 60 s.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    // A debug build of the framework announces its version first.
    if (output.startsWith ("JUCE v"))
        output = output.fromFirstOccurrenceOf ("\n", false, false);

    return { static_cast<int> (process.getExitCode()), output };
}

struct Wav
{
    Channels channels;
    double rate = 0.0;
    unsigned int bits = 0;
    bool floatingPoint = false;
    juce::StringPairArray metadata;
};

// An unreadable file gives a Wav with no channels and rate 0, which the tests' size and rate
// checks then catch.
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
    wav.floatingPoint = reader->usesFloatingPointData;
    wav.metadata = reader->metadataValues;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        wav.channels.emplace_back (buffer.getReadPointer (channel),
                                   buffer.getReadPointer (channel) + buffer.getNumSamples());
    return wav;
}

// Needs at least one channel, each as long as the first. It writes 32-bit float, so recordings
// keep their values.
bool WriteFloatWav (const juce::File& file, const Channels& channels, double rate)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()),
                                     static_cast<int> (channels.front().size()));
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom (static_cast<int> (c), 0, channels[c].data(), buffer.getNumSamples());
    return IrTestSupport::WriteAudioFile (file, buffer, rate, 32);
}

class CaptureCommandLine : public testing::Test
{
protected:
    // TemporaryFile only supplies a unique name; SetUp creates a folder there and TearDown removes
    // it with everything inside.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String Path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }
};
} // namespace

TEST_F (CaptureCommandLine, RoundTripsASweepThroughAKnownRoom)
{
    const auto made = RunCapture ({ "sweep", "--out", Path ("sweep.wav"), "--seconds", "2", "--rate", "44100",
                                    "--from", "40", "--to", "18000", "--level", "-10", "--tail", "1" });
    ASSERT_EQ (made.exitCode, 0) << made.output;

    const auto sweepFile = ReadWav (folder.getChildFile ("sweep.wav"));
    ASSERT_EQ (sweepFile.channels.size(), 1u);
    EXPECT_EQ (sweepFile.rate, 44100.0);
    // Two seconds of sweep plus one second of tail at 44100 Hz give 132300 samples.
    EXPECT_EQ (sweepFile.channels.front().size(), 3u * 44100u); // the sweep, then a second of silence

    // The sweep as a listener's recorder hears it in a stereo room, written as the tool will read it.
    const vessas::ExponentialSweep sweep ({ 40.0, 18000.0, 2.0, 44100.0, -10.0 });
    const auto room = SmallRoom (44100.0);
    const auto recording = Record (sweepFile.channels.front(), room, 2000, 0, -80.0);
    ASSERT_TRUE (WriteFloatWav (folder.getChildFile ("recording.wav"), recording, 44100.0));

    // Settings read back from the sweep file, or given again: the same response.
    for (const auto& settings : { juce::StringArray { "--sweep", Path ("sweep.wav") },
                                  juce::StringArray { "--seconds", "2", "--rate", "44100", "--from", "40",
                                                      "--to", "18000", "--level", "-10" } })
    {
        // SCOPED_TRACE names which settings source a failure came from.
        SCOPED_TRACE (settings.joinIntoString (" "));
        juce::StringArray arguments { "deconvolve", "--recording", Path ("recording.wav"), "--out",
                                      Path ("ir.wav") };
        arguments.addArray (settings);
        const auto run = RunCapture (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Peak-to-noise ratio")) << run.output;
        EXPECT_TRUE (run.output.contains ("2000 samples")) << run.output;
        EXPECT_FALSE (run.output.contains ("Warning")) << run.output;

        const auto ir = ReadWav (folder.getChildFile ("ir.wav"));
        EXPECT_TRUE (ir.floatingPoint);
        EXPECT_EQ (ir.bits, 32u);
        ASSERT_EQ (ir.channels.size(), 2u);
        // Both settings sources are held to the same reference response and the same -60 dB bound,
        // which is what shows they give the same result.
        EXPECT_LT (Compare (ir.channels, BandLimited (room, sweep)).errorDb, -60.0);
    }
}

TEST_F (CaptureCommandLine, RefusesBadRecordingsWithTheirOwnExitCodes)
{
    ASSERT_EQ (
        RunCapture ({ "sweep", "--out", Path ("sweep.wav"), "--seconds", "1", "--tail", "0.5" }).exitCode, 0);
    // The played sweep is the raw material for three recordings, each of which fails in one way.
    const auto played = ReadWav (folder.getChildFile ("sweep.wav")).channels.front();

    // Only 40000 samples of the sweep, which the tool must refuse as too short.
    ASSERT_TRUE (WriteFloatWav (folder.getChildFile ("short.wav"),
                                { std::vector<float> (played.begin(), played.begin() + 40000) }, 48000.0));
    // The full sweep, but labelled 44100 Hz, a rate the tool must refuse for this sweep file.
    ASSERT_TRUE (WriteFloatWav (folder.getChildFile ("rate.wav"), { played }, 44100.0));
    // Two channels of zeros as long as the sweep.
    ASSERT_TRUE (WriteFloatWav (folder.getChildFile ("silent.wav"),
                                Channels (2, std::vector<float> (played.size(), 0.0f)), 48000.0));

    struct Case
    {
        const char* file;
        int exitCode;
        const char* says;
    };
    const Case cases[] = { { "short.wav", 4, "shorter than" },
                           { "rate.wav", 5, "44100 Hz" },
                           { "silent.wav", 6, "silent" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto run = RunCapture ({ "deconvolve", "--recording", Path (c.file), "--out", Path ("ir.wav"),
                                       "--sweep", Path ("sweep.wav") });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // Each refusal fits on a single line of output.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        // No IR file is written when the recording is refused.
        EXPECT_FALSE (folder.getChildFile ("ir.wav").exists());
    }
}

TEST_F (CaptureCommandLine, ExplainsItselfAndRefusesBadCommandLines)
{
    const auto help = RunCapture ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* text : { "same device", "smears", "--seconds", "--rate", "--from", "--to", "--level",
                              "--tail", "--recording", "--sweep", "32-bit float", "Exit codes" })
        EXPECT_TRUE (help.output.containsIgnoreCase (text)) << text;

    // Each of these must end with exit code 2: no arguments, an unknown command, commands without
    // their required files, a non-numeric or too-high value, a sweep file given together with
    // explicit settings, and --tail given to deconvolve.
    const juce::StringArray bad[] = {
        {},
        { "record" },
        { "sweep" },
        { "sweep", "--out", Path ("s.wav"), "--seconds", "ten" },
        { "sweep", "--out", Path ("s.wav"), "--to", "30000" },
        { "deconvolve", "--out", Path ("ir.wav") },
        { "deconvolve", "--recording", Path ("r.wav"), "--out", Path ("ir.wav"), "--sweep", Path ("s.wav"),
          "--seconds", "5" },
        { "deconvolve", "--recording", Path ("r.wav"), "--out", Path ("ir.wav"), "--tail", "5" },
    };

    for (const auto& arguments : bad)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = RunCapture (arguments);
        EXPECT_EQ (run.exitCode, 2) << run.output;
    }

    // A file that is not the tool's sweep carries no settings to read.
    WriteFloatWav (folder.getChildFile ("other.wav"), { std::vector<float> (48000, 0.1f) }, 48000.0);
    const auto run = RunCapture ({ "deconvolve", "--recording", Path ("other.wav"), "--out", Path ("ir.wav"),
                                   "--sweep", Path ("other.wav") });
    EXPECT_EQ (run.exitCode, 3) << run.output;
    EXPECT_TRUE (run.output.contains ("no sweep settings")) << run.output;
}

TEST (CaptureToolNote, ReadsBackTheSettingsItWrites)
{
    const vessas::ExponentialSweep::Settings settings { 31.5, 16000.0, 7.25, 88200.0, -12.5 };
    // Fractional values such as 31.5 Hz and 7.25 s check that describing and parsing keep them
    // exactly, since the comparison is equality.
    EXPECT_EQ (::CaptureTool::ParseSettings (::CaptureTool::DescribeSettings (settings)), settings);
    EXPECT_FALSE (
        ::CaptureTool::ParseSettings ("vessas-capture sweep: from=20 to=x seconds=1 rate=48000 level=-6"));
    EXPECT_FALSE (::CaptureTool::ParseSettings ("some comment"));
}
