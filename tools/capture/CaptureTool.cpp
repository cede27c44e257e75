/*
 * Carries out the two commands once the options are parsed. WriteSweep renders the sweep, pads it
 * with silence and writes a 24-bit WAV whose RIFF comment holds the settings as text from
 * DescribeSettings. Deconvolve takes its settings either from the options or, through
 * ReadSweepSettings and ParseSettings, back from that comment. It then reads the whole recording
 * into memory, passes it to CaptureAnalysis and writes the impulse response as 32-bit float. File
 * errors throw CaptureFailure with the quoted path and an exit code, and both commands write
 * through a temporary file, so a failed run leaves an earlier output file in place.
 */
#include "CaptureTool.h"

#include "CaptureFailure.h"
#include "capture/CaptureAnalysis.h"
#include "ir/IrReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace
{
// Marks a sweep note; ParseSettings rejects any comment that does not start with it, so
// DescribeSettings and ParseSettings must share it.
constexpr const char* notePrefix = "vessas-capture sweep:";

std::string Quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// Declared noreturn, so callers such as OpenAudio can rely on it ending the command with exit code
// 3.
[[noreturn]] void FailInputOutput (const juce::File& file, const std::string& reason)
{
    throw CaptureFailure (CaptureExitCode::inputOutput, Quoted (file) + ": " + reason);
}

// Fixed-point text with the given number of decimals, e.g. Fixed (10.0, 2) gives "10.00" and Fixed
// (48000.0, 0) gives "48000".
std::string Fixed (double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision (decimals) << value;
    return text.str();
}

// Checked before any heavy work so that a bad --out fails early; whether the file can actually be
// created is found out only when writing.
void CheckDestination (const juce::File& file)
{
    if (!file.getParentDirectory().isDirectory())
        FailInputOutput (file, "its folder does not exist");

    if (file.isDirectory())
        FailInputOutput (file, "is a folder");
}

/** Writes `channels` as WAV through a temporary file beside `file`, replacing it only when complete. */
void WriteWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate, int bits,
               const juce::StringPairArray& metadata)
{
    // The hidden temporary sits beside the target. If anything throws, the TemporaryFile
    // destructor deletes it and the target is untouched.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope destroys the writer, and the stream it owns, so the data is closed
        // before the temporary is moved over the target.
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            FailInputOutput (file, "cannot be written");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), rate, static_cast<unsigned int> (channels.size()), bits, metadata, 0));

        if (writer == nullptr)
            FailInputOutput (file, "cannot be written as a WAV file");

        // Ownership passes to the writer only after it has been created; until then the unique_ptr
        // still frees the stream when FailInputOutput throws.
        static_cast<void> (stream.release()); // the writer owns it now

        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());

        // All channels are taken to have the first one's length; with no channels, zero samples
        // are written.
        const auto length = channels.empty() ? 0 : static_cast<int> (channels.front().size());

        if (!writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), length)
            || !writer->flush())
            FailInputOutput (file, "could not be written (disk full?)");
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        FailInputOutput (file, "could not be replaced");
}

// Opens the file with any format registered in formats, and fails with exit 3 for a missing file,
// a folder, an unreadable format or a header with impossible values.
std::unique_ptr<juce::AudioFormatReader> OpenAudio (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (!file.existsAsFile())
        FailInputOutput (file, file.isDirectory() ? "is a folder, not an audio file" : "no such file");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        FailInputOutput (file, "not an audio file this tool can read (WAV, AIFF, FLAC, Ogg Vorbis, MP3)");

    // Rejects a zero, negative, NaN or infinite rate, a negative length and a file with no
    // channels before any of them size a buffer.
    if (!(reader->sampleRate > 0.0) || !std::isfinite (reader->sampleRate) || reader->lengthInSamples < 0
        || reader->numChannels == 0)
        FailInputOutput (file, "the file's header is damaged");

    return reader;
}
} // namespace

CaptureTool::CaptureTool (CaptureOptions optionsToUse)
    : options (std::move (optionsToUse))
{
}

std::string CaptureTool::Run()
{
    // Any command other than sweep runs Deconvolve; help never gets here because main handles it
    // first.
    return options.command == CaptureOptions::Command::sweep ? WriteSweep() : Deconvolve();
}

// Writes one line of name=value pairs after the prefix, e.g. "vessas-capture sweep: from=20
// to=20000 seconds=10 rate=48000 level=-6". The 17 significant digits let strtod read back exactly
// the doubles that were written.
std::string CaptureTool::DescribeSettings (const vessas::ExponentialSweep::Settings& settings)
{
    std::ostringstream text;
    text.precision (17);
    text << notePrefix << " from=" << settings.startHz << " to=" << settings.endHz
         << " seconds=" << settings.seconds << " rate=" << settings.sampleRate
         << " level=" << settings.levelDbfs;
    return text.str();
}

std::optional<vessas::ExponentialSweep::Settings> CaptureTool::ParseSettings (const juce::String& note)
{
    if (!note.startsWith (notePrefix))
        return std::nullopt;

    vessas::ExponentialSweep::Settings settings;
    int found = 0;
    // The note is split on spaces with no quote characters; empty tokens are skipped below.
    const auto words =
        juce::StringArray::fromTokens (note.substring (juce::String (notePrefix).length()), " ", "");

    for (const auto& word : words)
    {
        if (word.isEmpty())
            continue;

        // A word with no '=' gives the whole word as name and empty text, which then fails the
        // number check.
        const auto name = word.upToFirstOccurrenceOf ("=", false, false);
        const auto text = word.fromFirstOccurrenceOf ("=", false, false).toStdString();
        char* end = nullptr;
        const auto value = std::strtod (text.c_str(), &end);

        // The whole text after '=' must be a number: for 'rate=48k' strtod stops at 'k', and the
        // note is rejected.
        if (text.empty() || end != text.c_str() + text.size())
            return std::nullopt;

        // Names that are not in this table are still read as numbers but are otherwise ignored.
        const std::pair<const char*, double*> fields[] = {
            { "from", &settings.startHz },    { "to", &settings.endHz },
            { "seconds", &settings.seconds }, { "rate", &settings.sampleRate },
            { "level", &settings.levelDbfs },
        };

        for (const auto& [field, target] : fields)
            if (name == field)
            {
                *target = value;
                ++found;
            }
    }

    // found counts the words that matched a field name, and the note is accepted only when that
    // count is exactly five.
    if (found != 5)
        return std::nullopt;

    return settings;
}

std::string CaptureTool::WriteSweep()
{
    CheckDestination (options.output);

    const vessas::ExponentialSweep sweep (options.sweep);
    auto samples = sweep.MakeSamples();
    // Silence follows the sweep: the default 4 s at 48000 Hz rounds to 192000 zero samples.
    samples.resize (samples.size()
                        + static_cast<size_t> (std::lround (options.tailSeconds * options.sweep.sampleRate)),
                    0.0f);

    juce::StringPairArray metadata;
    // The settings go into the RIFF INFO comment so that deconvolve --sweep can rebuild the same
    // sweep from the file.
    metadata.set (juce::WavAudioFormat::riffInfoComment2, DescribeSettings (options.sweep));
    WriteWav (options.output, { samples }, options.sweep.sampleRate, 24, metadata);

    const auto& s = options.sweep;
    // The message ends with the deconvolve command to run next, with this file given as --sweep.
    return "Wrote " + options.output.getFullPathName().toStdString() + ": a " + Fixed (s.seconds, 2)
           + " s sweep from " + Fixed (s.startHz, 1) + " to " + Fixed (s.endHz, 1) + " Hz at "
           + Fixed (s.sampleRate, 0) + " Hz, peak " + Fixed (s.levelDbfs, 1) + " dBFS, then "
           + Fixed (options.tailSeconds, 2)
           + " s of silence.\nPlay it and record on one device clock, then run "
           + "vessas-capture deconvolve --recording FILE --sweep '"
           + options.output.getFullPathName().toStdString() + "' --out IR.wav";
}

vessas::ExponentialSweep::Settings CaptureTool::ReadSweepSettings() const
{
    // Without --sweep, the settings from the command line have already passed Check in Parse.
    if (!options.sweepFile)
        return options.sweep;

    juce::AudioFormatManager formats;
    IrReader::RegisterFormats (formats);
    const auto reader = OpenAudio (*options.sweepFile, formats);
    // A missing comment reads as an empty string, which lacks the prefix and so fails as carrying
    // no sweep settings.
    const auto settings = ParseSettings (reader->metadataValues[juce::WavAudioFormat::riffInfoComment2]);

    if (!settings)
        FailInputOutput (*options.sweepFile,
                         "carries no sweep settings: give the file that vessas-capture sweep"
                         " wrote, or the settings themselves");

    // Settings from a file are checked here because Parse never saw them; a failure is a file
    // error with exit 3, not a usage error.
    if (const auto problem = vessas::ExponentialSweep::Check (*settings); !problem.empty())
        FailInputOutput (*options.sweepFile, "its sweep settings are damaged: " + problem);

    return *settings;
}

std::string CaptureTool::Deconvolve()
{
    // The settings come first, so a bad sweep file is reported before the output folder or the
    // recording is looked at.
    const auto settings = ReadSweepSettings();
    const vessas::ExponentialSweep sweep (settings);
    CheckDestination (options.output);

    juce::AudioFormatManager formats;
    IrReader::RegisterFormats (formats);
    const auto& file = *options.recording;
    const auto reader = OpenAudio (file, formats);

    // The limit is 900 s at the recording's own rate, e.g. 43,200,000 samples at 48000 Hz; the
    // message shows 900 / 60 as 15 minutes.
    if (static_cast<double> (reader->lengthInSamples) > maximumRecordingSeconds * reader->sampleRate)
        FailInputOutput (file, "lasts more than " + Fixed (maximumRecordingSeconds / 60.0, 0)
                                   + " minutes: cut it to the sweep and the room's decay");

    const auto channels = static_cast<int> (reader->numChannels);
    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (channels, length);

    if (!reader->read (&buffer, 0, length, 0, true, true))
        FailInputOutput (file, "could not be read to the end");

    std::vector<std::vector<float>> recording;
    for (int channel = 0; channel < channels; ++channel)
        recording.emplace_back (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + length);

    // Frees the buffer once each channel has been copied into its own vector, so the recording is
    // not held twice during the analysis.
    buffer.setSize (0, 0);

    std::optional<vessas::CaptureAnalysis::Result> result;

    try
    {
        // Analyse gets the recording's own rate; the Failure problems it raises are turned into
        // exit codes below.
        result = vessas::CaptureAnalysis::Analyse (sweep, recording, reader->sampleRate);
    }
    catch (const vessas::CaptureAnalysis::Failure& failure)
    {
        using Problem = vessas::CaptureAnalysis::Problem;
        // Three problems have their own exit codes (5 for a rate mismatch, 4 for a short
        // recording, 6 for silence); any other becomes 3.
        const auto code = failure.problem == Problem::differentRate       ? CaptureExitCode::differentRate
                          : failure.problem == Problem::recordingTooShort ? CaptureExitCode::recordingTooShort
                          : failure.problem == Problem::silentRecording   ? CaptureExitCode::silentRecording
                                                                          : CaptureExitCode::inputOutput;
        throw CaptureFailure (code, Quoted (file) + ": " + failure.what());
    }

    // An empty result with no exception is reported as a cancelled analysis, with exit 1.
    if (!result)
        throw CaptureFailure (CaptureExitCode::failed, "the analysis was cancelled");

    // Written as 32-bit float at the rate the analysis reports, with no metadata.
    WriteWav (options.output, result->ir, result->sampleRate, 32, {});

    const auto& quality = result->quality;
    const auto irLength = result->ir.empty() ? size_t { 0 } : result->ir.front().size();
    std::ostringstream text;
    text << "Wrote " << options.output.getFullPathName() << ": " << result->ir.size() << " channel"
         << (result->ir.size() == 1 ? "" : "s") << " at " << Fixed (result->sampleRate, 0) << " Hz, "
         << Fixed (static_cast<double> (irLength) / result->sampleRate, 3) << " s, 32-bit float.\n";
    // The delay is printed in ms and as trim.onset in samples; the lead before the onset is
    // ImpulseTrimmer::leadSeconds, rounded to whole ms.
    text << "Delay: the direct sound arrives " << Fixed (result->delaySeconds * 1000.0, 2) << " ms ("
         << result->trim.onset << " samples) into the recording, the latency of playback and recording plus"
         << " the sound's travel; the response starts "
         << Fixed (vessas::ImpulseTrimmer::leadSeconds * 1000.0, 0) << " ms before it.\n";
    text << "Peak-to-noise ratio: " << Fixed (quality.peakToNoiseDb, 1) << " dB";

    // Per-channel figures appear only for more than one channel, and channels are numbered from 1.
    if (quality.channelPeakToNoiseDb.size() > 1)
    {
        text << " (";
        for (size_t channel = 0; channel < quality.channelPeakToNoiseDb.size(); ++channel)
            text << (channel > 0 ? ", " : "") << "channel " << channel + 1 << ": "
                 << Fixed (quality.channelPeakToNoiseDb[channel], 1) << " dB";
        text << ")";
    }

    text << ".\nNoise floor " << (quality.noiseFloorReached ? "reached " : "not reached; the response ends ")
         << Fixed (quality.noiseFloorSeconds, 3) << " s after the direct sound.\n";
    text << "Input peak: " << Fixed (quality.inputPeakDbfs, 1) << " dBFS; " << quality.samplesNearFullScale
         << " samples at or above " << Fixed (vessas::CaptureQuality::clippingDbfs, 1) << " dBFS (clipping).";

    // Each warning goes on its own line; the text has no final newline, because main adds one.
    for (const auto& warning : quality.warnings)
        text << "\nWarning: " << warning;

    return text.str();
}
