/*
 * Drives one command-line render through the plug-in processor in the order Run sets: check the
 * input, check the destinations, set the buses and prepare the processor, apply the --set values,
 * load an IR from a vessa or from one file, then optionally draw the IR's spectrogram, render the
 * audio and save the plug-in state. Each step fills Renderer fields that later steps read, such as
 * the reader, the channel counts and the sample rate, or throws RenderFailure with an exit code
 * and a message. Asynchronous plug-in work is waited for by pumping the message loop against a
 * deadline. The RenderedIrWatch listener records the IR engine's last finished IR so those waits
 * can confirm the right IR arrived, and the summary gathers what each step produced for Describe.
 */
#include "Renderer.h"

#include "ProgressBar.h"
#include "VessaChoice.h"
#include "ir/IrReader.h"
#include "visualiser/SpectrogramFigure.h"
#include "visualiser/SpectrogramImage.h"

#include <VessasRecordings.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace
{
// One deadline shared by every wait in this file: the vessa load callback, the IR settling and the
// spectrogram each get 120 seconds.
constexpr int loadTimeoutMilliseconds = 120000;
// At 48000 Hz this is 12000 samples, which the pre-roll loop rounds up to whole blocks: with
// 512-sample blocks that is 24 blocks, 12288 samples.
constexpr double preRollSeconds = 0.25;

juce::String Quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// Every failure raised in this file ends here as a RenderFailure carrying the exit code the caller
// reports.
[[noreturn]] void Fail (RenderExitCode code, const juce::String& message)
{
    throw RenderFailure (code, message);
}

// Messages read as 'full path': reason, so the user sees exactly which of several files failed.
[[noreturn]] void FailInputOutput (const juce::File& file, const juce::String& reason)
{
    Fail (RenderExitCode::inputOutput, Quoted (file) + ": " + reason);
}

/** Runs the message loop until `done` holds; false when the time ran out. */
bool PumpUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    // The deadline is fixed before the first check, so time spent inside done(), such as a
    // processBlock call, counts against the timeout; done is tested before the deadline, so a
    // condition already true returns true even with a zero timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        // Work the plug-in has posted to the message thread runs during this call, for at most 2
        // ms, before done is tested again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

juce::AudioChannelSet OutputSetFor (int channels, const std::optional<TargetFormat>& format)
{
    // Any count other than 1 or 2 gets a four-channel set: ambisonic only when the format asked is
    // foa, quadraphonic otherwise, including when no format was given.
    switch (channels)
    {
        case 1:
            return juce::AudioChannelSet::mono();
        case 2:
            return juce::AudioChannelSet::stereo();
        default:
            return format == TargetFormat::foa ? juce::AudioChannelSet::ambisonic (1)
                                               : juce::AudioChannelSet::quadraphonic();
    }
}

juce::String Decibels (double gain)
{
    // Zero or negative gain prints -inf instead of calling gainToDecibels; e.g. a gain of 0.5
    // prints -6.0 dBFS.
    return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS"
                      : juce::String ("-inf dBFS");
}
} // namespace

// Each finished render replaces the previous state and buffer; WaitUntilIrPlays compares the state
// with the controller's IR path, and RenderToFile takes its default tail length from the buffer.
void Renderer::RenderedIrWatch::RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> ir)
{
    lastState = std::move (state);
    lastIr = std::move (ir);
}

Renderer::Renderer (RenderOptions optionsToUse)
    : options (std::move (optionsToUse))
{
}

// OpenInput must come first because PreparePlugin needs the channel counts and rate it sets, and
// CheckDestinations runs before any processing so a bad path fails before the long render. With
// neither a vessa nor an IR file, the render runs without an IR.
RenderSummary Renderer::Run()
{
    OpenInput();
    CheckDestinations();
    PreparePlugin();
    ApplyParameters();

    if (options.vessa)
        LoadImpulseResponse();
    else if (options.irFile)
        LoadImpulseResponseFile();

    if (options.spectrogram)
        WriteSpectrogram();

    RenderToFile();

    if (options.state)
        WriteState();

    return summary;
}

void Renderer::OpenInput()
{
    // Registered before any reader is created, for the input here and for an IR file in
    // LoadImpulseResponseFile.
    IrReader::RegisterFormats (formats);

    if (options.input)
    {
        const auto& input = *options.input;

        if (!input.existsAsFile())
            FailInputOutput (input, input.isDirectory() ? "is a folder, not an audio file" : "no such file");

        // The manager hands back an owning raw pointer; reset takes it over, and a null result
        // means no registered format recognised the file.
        reader.reset (formats.createReaderFor (input));

        if (reader == nullptr)
            FailInputOutput (input,
                             "not an audio file this tool can read (WAV, AIFF, FLAC, Ogg Vorbis, MP3)");

        summary.input = input.getFileName();
    }
    else
    {
        // The built-in voice, as the preview player plays it.
        reader.reset (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (
            VessasRecordings::voice_mp3, static_cast<size_t> (VessasRecordings::voice_mp3Size), false)));
        summary.input = "the built-in voice recording";

        if (reader == nullptr)
            Fail (RenderExitCode::inputOutput, "the built-in voice recording cannot be decoded");
    }

    // For the built-in recording this is a default File, and later read failures quote that.
    inputFile = options.input.value_or (juce::File());

    // Rejects a zero, negative, infinite or NaN rate and a negative length before they reach
    // prepareToPlay, the tail length or the block loop.
    if (reader->sampleRate <= 0.0 || !std::isfinite (reader->sampleRate) || reader->lengthInSamples < 0)
        FailInputOutput (inputFile, "the file's header is damaged");

    inputChannels = static_cast<int> (reader->numChannels);

    if (inputChannels != 1 && inputChannels != 2 && inputChannels != 4)
        FailInputOutput (inputFile,
                         "has " + juce::String (inputChannels) + " channels; Vessas takes 1, 2 or 4");

    // The host's layout: a mono input may feed any output; otherwise input and output match.
    outputChannels = options.channels.value_or (inputChannels == 4 ? 4 : 2);

    // E.g. stereo input with four output channels fails here, while mono input is accepted with 1,
    // 2 or 4 outputs.
    if (inputChannels != 1 && inputChannels != outputChannels)
        FailInputOutput (inputFile, "has " + juce::String (inputChannels) + " channels; with "
                                        + juce::String (outputChannels)
                                        + " output channels the input must be mono or match");

    // The processor is prepared and the WAV is written at the input's own rate.
    sampleRate = reader->sampleRate;
}

void Renderer::CheckDestinations() const
{
    // An existing destination file is allowed and is replaced; only a missing folder or a folder
    // in its place is refused.
    if (!options.output.getParentDirectory().isDirectory())
        FailInputOutput (options.output, "its folder does not exist");

    if (options.output.isDirectory())
        FailInputOutput (options.output, "is a folder");

    if (options.spectrogram)
    {
        if (!options.spectrogram->getParentDirectory().isDirectory())
            FailInputOutput (*options.spectrogram, "its folder does not exist");

        if (options.spectrogram->isDirectory())
            FailInputOutput (*options.spectrogram, "is a folder");
    }

    if (options.state)
    {
        if (!options.state->getParentDirectory().isDirectory())
            FailInputOutput (*options.state, "its folder does not exist");

        if (options.state->isDirectory())
            FailInputOutput (*options.state, "is a folder");
    }
}

void Renderer::PreparePlugin()
{
    const auto outputSet = OutputSetFor (outputChannels, options.format);
    // Mono input feeds any output layout from a mono bus; otherwise the input bus copies the
    // output set, so four input channels follow the output into ambisonic or quadraphonic.
    const auto inputSet = inputChannels == 1 ? juce::AudioChannelSet::mono() : outputSet;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputSet);
    layout.outputBuses.add (outputSet);

    // The layout came from the command line, so a refusal is reported as a usage error.
    if (!processor.setBusesLayout (layout))
        Fail (RenderExitCode::usage, "the plug-in does not accept " + juce::String (inputChannels)
                                         + " input and " + juce::String (outputChannels)
                                         + " output channels");

    // Every buffer passed to processBlock later has at most blockSize samples, matching what is
    // prepared here.
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    // Registered after preparation and before any IR is loaded, so the watch sees the first
    // finished IR; the destructor removes it.
    processor.GetCore().irEngine.AddListener (&watch);
}

void Renderer::ApplyParameters()
{
    auto& core = processor.GetCore();

    for (const auto& [id, value] : options.parameterValues)
    {
        // Each id is matched exactly against the parameter ID; a repeated id is applied again, so
        // its last value wins.
        const auto handles = core.parameters.All();
        const auto found = std::find_if (handles.begin(), handles.end(),
                                         [&id = id] (const auto* parameter)
                                         { return parameter->paramID == juce::String (id); });

        if (found == handles.end())
            Fail (RenderExitCode::usage, "--set: no parameter with id '" + juce::String (id) + "'");

        auto& parameter = **found;
        const auto& range = parameter.getNormalisableRange();

        // The check is in the parameter's own unit, e.g. a range of 0 to 500 refuses 600 and names
        // the parameter, its bounds and its label.
        if (value < range.start || value > range.end)
            Fail (RenderExitCode::usage, "--set: " + parameter.getName (100) + " goes from "
                                             + juce::String (range.start) + " to " + juce::String (range.end)
                                             + " " + parameter.getLabel() + ", not " + juce::String (value));

        parameter.setValueNotifyingHost (range.convertTo0to1 (value));
    }

    // Lists every parameter whose value differs from its default after the loop above, so a --set
    // value equal to the default does not appear.
    for (auto* parameter : core.parameters.All())
        if (parameter->get()
            != parameter->convertFrom0to1 (
                static_cast<const juce::AudioProcessorParameter*> (parameter)->getDefaultValue()))
            summary.changedParameters.add (
                parameter->getName (100) + " " + juce::String (parameter->get())
                + (parameter->getLabel().isEmpty() ? "" : " " + parameter->getLabel()));
}

void Renderer::LoadImpulseResponse()
{
    auto& core = processor.GetCore();

    // The formats the plug-in published for this layout when it was prepared, as the page sees them.
    const auto valid = core.loadController.GetValidTargetFormats();
    // Throws RenderFailure itself when the vessa, the IR title or the format is unusable.
    const auto selection = VessaChoice::Choose (*options.vessa, options.irTitle, options.format, valid);

    // Empty means the callback has not run yet; false means it ran and reported failure.
    std::optional<bool> loaded;
    core.loadController.Load (selection, [&loaded] (bool success) { loaded = success; });

    // A timeout and a reported failure give the same message.
    if (!PumpUntil ([&loaded] { return loaded.has_value(); }, loadTimeoutMilliseconds) || !*loaded)
        Fail (RenderExitCode::impulseResponse,
              "IR '" + juce::String (selection.ir.title.value_or ("")) + "' of vessa '"
                  + selection.vessa.title + "' could not be loaded: its files are missing or unreadable");

    // A successful Load is not enough on its own: this also waits until the IR has reached the
    // processor.
    WaitUntilIrPlays();
    summary.impulseResponse =
        juce::String (selection.ir.title.value_or ("")) + " from " + selection.vessa.title;
    summary.format = VessaChoice::FormatName (selection.targetFormat);
}

void Renderer::LoadImpulseResponseFile()
{
    const auto& file = *options.irFile;

    if (!file.existsAsFile())
        FailInputOutput (file, file.isDirectory() ? "is a folder, not an audio file" : "no such file");

    const std::unique_ptr<juce::AudioFormatReader> header (formats.createReaderFor (file));

    if (header == nullptr)
        FailInputOutput (file, "not an audio file this tool can read (WAV, AIFF, FLAC, Ogg Vorbis, MP3)");

    // One file stands for the whole IR, so its channel count is its layout. Four channels are
    // quadraphonic unless the user says they are first-order ambisonics.
    const auto channels = static_cast<int> (header->numChannels);
    // Overwritten for 1, 2 and 4 channels; any other count fails in the switch.
    ChannelFormat channelFormat = ChannelFormat::mono;

    switch (channels)
    {
        case 1:
            channelFormat = ChannelFormat::mono;
            break;
        case 2:
            channelFormat = ChannelFormat::stereo;
            break;
        case 4:
            channelFormat =
                options.format == TargetFormat::foa ? ChannelFormat::foa : ChannelFormat::quadraphonic;
            break;
        default:
            Fail (RenderExitCode::impulseResponse,
                  Quoted (file) + " has " + juce::String (channels) + " channels; an IR file has 1, 2 or 4");
    }

    // Only the first entry is set, to the file's name; LoadIr gets the file's folder separately.
    const PositionMap positions { file.getFileName().toStdString(), std::nullopt, std::nullopt };
    const auto valid = processor.GetCore().loadController.GetValidTargetFormats();
    const auto fits = [&valid] (TargetFormat format)
    {
        return std::find (valid.begin(), valid.end(), format) != valid.end();
    };

    // An explicit format is checked against the layout before the file is considered.
    if (options.format && !fits (*options.format))
        Fail (RenderExitCode::impulseResponse, "format " + VessaChoice::FormatName (*options.format)
                                                   + " does not fit this channel layout (try --channels)");

    // Stereo unless asked otherwise, or the first format the layout and the file allow.
    std::vector<TargetFormat> candidates { options.format.value_or (TargetFormat::stereo) };
    // With an explicit format it is the only candidate; otherwise stereo is tried first, then each
    // layout-valid format in order, e.g. a mono file on a layout where stereo does not fit goes to
    // the first valid format CanRemix accepts.
    if (!options.format)
        candidates.insert (candidates.end(), valid.begin(), valid.end());

    const auto chosen =
        std::find_if (candidates.begin(), candidates.end(),
                      [&] (TargetFormat format)
                      { return fits (format) && IrReader::CanRemix (channelFormat, positions, format); });

    // The message names the first candidate: the format asked for, or stereo when none was.
    if (chosen == candidates.end())
        Fail (RenderExitCode::impulseResponse,
              "a " + juce::String (channels) + "-channel IR file cannot be rendered as "
                  + VessaChoice::FormatName (candidates.front())
                  + (channels == 2 && candidates.front() == TargetFormat::trueStereo
                         ? " (true stereo needs a file for each side: write a vessa)"
                         : ""));

    try
    {
        // LoadIr reports failure by throwing; any std::exception becomes an IR error naming the
        // file.
        processor.GetCore().irController.LoadIr (
            { file.getParentDirectory(), channelFormat, positions, *chosen });
    }
    catch (const std::exception& error)
    {
        Fail (RenderExitCode::impulseResponse, Quoted (file) + " cannot be used as an IR: " + error.what());
    }

    WaitUntilIrPlays();
    summary.impulseResponse = file.getFileName();
    summary.format = VessaChoice::FormatName (*chosen);
}

void Renderer::WaitUntilIrPlays()
{
    auto& core = processor.GetCore();

    // A host keeps calling processBlock while the IR arrives; so does this, on silence, until
    // nothing is left on its way to the audio thread (a debounced re-render, a fade).
    juce::AudioBuffer<float> silence (std::max (inputChannels, outputChannels), options.blockSize);
    juce::MidiBuffer midi;
    // Each check processes one cleared block before asking IsSettled, as a host keeps calling
    // processBlock; the buffer has max(in, out) channels because processBlock reads the input from
    // and writes the output to the same buffer.
    const auto settled = [&]
    {
        silence.clear();
        processor.processBlock (silence, midi);
        return core.IsSettled();
    };

    // Read once before pumping, so a finished render of some earlier IR cannot pass the path
    // comparison below.
    const auto irPath = core.irController.GetState().irPath;

    // Settling alone is not enough: the watch must also hold a finished buffer whose state names
    // the IR just loaded.
    if (!PumpUntil (settled, loadTimeoutMilliseconds) || watch.lastIr == nullptr
        || watch.lastState.irPath != irPath)
        Fail (RenderExitCode::impulseResponse, "the IR did not finish loading");
}

void Renderer::WriteSpectrogram()
{
    auto& visualiser = processor.GetCore().visualiserController;
    // Drawn only when no render is in progress and a non-empty one exists, so an empty or
    // half-replaced result is never drawn.
    const auto drawn = [&visualiser]
    {
        const auto render = visualiser.GetRender();
        return !visualiser.IsRendering() && render != nullptr && render->getNumChannels() > 0;
    };

    if (!PumpUntil (drawn, loadTimeoutMilliseconds))
        Fail (RenderExitCode::impulseResponse, "the IR's spectrogram was not computed");

    // The title reuses the name and format the IR loaders stored in the summary.
    const auto image = SpectrogramFigure::Draw (*visualiser.GetRender(), visualiser.GetMetadata(),
                                                summary.impulseResponse + " (" + summary.format + ")");
    const auto written = SpectrogramImage::WritePng (image, *options.spectrogram);

    if (written.failed())
        FailInputOutput (*options.spectrogram, written.getErrorMessage());

    summary.spectrogram = options.spectrogram;
}

void Renderer::RenderToFile()
{
    const int blockSize = options.blockSize;
    // With no tail given, the tail is the loaded IR's length in seconds, e.g. 96000 samples at
    // 48000 Hz gives 2 s; with no IR it is 0. ceil rounds a partial sample up.
    const auto tailSeconds = options.tailSeconds.value_or (
        watch.lastIr != nullptr ? watch.lastIr->getNumSamples() / sampleRate : 0.0);
    const auto tailSamples = static_cast<juce::int64> (std::ceil (tailSeconds * sampleRate));
    const auto total = reader->lengthInSamples + tailSamples;

    // Render into a temporary file beside the destination.
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    // If anything below throws, the TemporaryFile destructor deletes the hidden file and the
    // destination is left as it was.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            FailInputOutput (options.output, "cannot be written");

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate,
                                           static_cast<unsigned int> (outputChannels), 24, {}, 0));

        // Ownership passes to the writer only on success; on failure the unique_ptr still holds
        // the stream and closes it.
        if (writer == nullptr)
            FailInputOutput (options.output, "cannot be written as a 24-bit WAV file");

        static_cast<void> (stream.release()); // the writer owns it now
    }

    // processBlock reads and writes one buffer, so it needs as many channels as the wider side.
    const int bufferChannels = std::max (inputChannels, outputChannels);
    juce::AudioBuffer<float> buffer (bufferChannels, blockSize);
    juce::MidiBuffer midi;

    // A host plays for a while before the part that matters: the gains fade in over their first
    // tenth of a second after preparation, so run that on silence and keep it out of the file.
    for (juce::int64 preRoll = 0; preRoll < static_cast<juce::int64> (sampleRate * preRollSeconds);
         preRoll += blockSize)
    {
        // Pre-roll output is processed and discarded, so it counts toward neither the file, the
        // peak nor the RMS.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    ProgressBar progress (!options.quiet);
    double sumOfSquares = 0.0;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        // The last block may be shorter: e.g. total 1000 with 512-sample blocks gives 512 then
        // 488.
        const int samples =
            static_cast<int> (std::min (static_cast<juce::int64> (blockSize), total - position));
        // A view over the same channel memory with `samples` samples, so no buffer is allocated
        // per block.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), bufferChannels, samples);
        // Cleared first so tail blocks, the short end of the file and channels beyond the input's
        // are silent.
        block.clear();

        if (position < reader->lengthInSamples)
        {
            // Near the end of the input fewer samples come from the file; the rest of the block
            // stays zero as the tail begins.
            const int fromFile = static_cast<int> (
                std::min (static_cast<juce::int64> (samples), reader->lengthInSamples - position));

            // Fills only the first inputChannels channels; a mono input fills channel 0 and the
            // processor spreads it.
            if (!reader->read (block.getArrayOfWritePointers(), inputChannels, position, fromFile))
                FailInputOutput (inputFile, "could not be read to the end");
        }

        processor.processBlock (block, midi);

        // Peak and sum of squares cover only the output channels, after processing.
        for (int channel = 0; channel < outputChannels; ++channel)
        {
            summary.peak = std::max (summary.peak, block.getMagnitude (channel, 0, samples));
            const auto* data = block.getReadPointer (channel);
            for (int i = 0; i < samples; ++i)
                sumOfSquares += static_cast<double> (data[i]) * data[i];
        }

        // Drops the extra input-only channels so the writer gets exactly outputChannels.
        juce::AudioBuffer<float> outputView (block.getArrayOfWritePointers(), outputChannels, samples);

        if (!writer->writeFromAudioSampleBuffer (outputView, 0, samples))
            FailInputOutput (options.output, "could not be written (disk full?)");

        // max guards against division by zero when the input is empty and there is no tail.
        progress.Update (static_cast<double> (position + samples)
                         / static_cast<double> (std::max<juce::int64> (total, 1)));
    }

    progress.Finish();
    processor.releaseResources();

    if (!writer->flush())
        FailInputOutput (options.output, "could not be written (disk full?)");

    // Destroying the writer closes its stream, so the temporary file is complete before it is
    // moved over the destination.
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
        FailInputOutput (options.output, "could not be replaced");

    summary.output = options.output;
    summary.sampleRate = sampleRate;
    summary.channels = outputChannels;
    summary.lengthInSamples = total;
    // Averaged over every output channel and every written sample, tail included, e.g. a stereo
    // output held at 0.5 gives an RMS of 0.5, which Describe prints as -6.0 dBFS.
    summary.rms = total > 0 ? std::sqrt (sumOfSquares / (static_cast<double> (total) * outputChannels)) : 0.0;
}

void Renderer::WriteState()
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    // Like the audio, the state replaces the destination only once it is complete.
    juce::TemporaryFile temporary (*options.state, juce::TemporaryFile::useHiddenFile);

    // An empty chunk counts as a failure, just as a failed write or move does.
    if (chunk.isEmpty() || !temporary.getFile().replaceWithData (chunk.getData(), chunk.getSize())
        || !temporary.overwriteTargetFileWithTemporary())
        FailInputOutput (*options.state, "could not be written");

    summary.state = options.state;
}

Renderer::~Renderer()
{
    // The body runs before any member is destroyed, so the listener is removed while both the
    // processor and the watch still exist.
    processor.GetCore().irEngine.RemoveListener (&watch);
}

juce::String RenderSummary::Describe() const
{
    // Guards the division when no render filled the summary.
    const double seconds = sampleRate > 0.0 ? static_cast<double> (lengthInSamples) / sampleRate : 0.0;
    juce::String text;
    text << "Rendered " << input << " through Vessas";
    text << (impulseResponse.isEmpty() ? juce::String (" without an impulse response")
                                       : " with " + impulseResponse + " (" + format + ")");
    text << (changedParameters.isEmpty() ? juce::String (" at default settings")
                                         : "; " + changedParameters.joinIntoString (", "));
    text << ". Output: " << channels << " channels at " << juce::String (sampleRate, 0) << " Hz, "
         << juce::String (seconds, 2) << " s, peak " << Decibels (peak) << ", RMS " << Decibels (rms) << ".";
    text << "\nWrote " << output.getFullPathName();

    // The peak is measured on the float output, so it can exceed 1.0 while the 24-bit file cannot
    // hold it.
    if (peak > 1.0f)
        text << "\nThe mix went above full scale and was clipped in the file: lower it with"
                " --set output_gain_parameter=-6 (or less wet).";

    if (spectrogram)
        text << "\nIR spectrogram " << spectrogram->getFullPathName();

    if (state)
        text << "\nPlug-in state " << state->getFullPathName();

    return text;
}
