/*
 * Checks a captured response, writes it as a 32-bit float WAV to a temporary file, and has the
 * user-vessa controller import it. It then reads the new folder's metadata back and picks the
 * first requested target format that its IR can be remixed to. Each failure stops the sequence and
 * leaves a sentence for the user in Outcome::error.
 */
#include "library/CapturedVessaWriter.h"

#include "ir/IrReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace
{
/** False when the file could not be written whole. */
bool WriteFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels,
                    double sampleRate)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels.size()), 32, {}, 0));

    if (writer == nullptr)
        return false;

    // The stream is released only after the writer exists, so when creating the writer fails, the
    // unique_ptr still deletes it.
    static_cast<void> (stream.release()); // the writer owns it now

    std::vector<const float*> pointers;
    pointers.reserve (channels.size());
    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    // The frame count comes from the first channel's length. Save has already checked that there
    // is at least one channel and that every channel has this length.
    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()),
                                         static_cast<int> (channels.front().size()))
           && writer->flush();
}

// The number of channels a format must supply, which Save compares with the channel count. An
// unlisted value gives 0, which no non-empty request matches.
size_t ChannelsOf (ChannelFormat format) noexcept
{
    switch (format)
    {
        case ChannelFormat::mono:
            return 1;
        case ChannelFormat::stereo:
            return 2;
        case ChannelFormat::foa:
        case ChannelFormat::quadraphonic:
            return 4;
    }
    return 0;
}

/** The metadata file the import wrote into the new folder, read back as a listed user vessa. */
std::optional<VessaMetadata> ReadBack (const juce::File& vessaFolder)
{
    // The search is not recursive. The first .json file that parses wins, and any file that throws
    // is skipped. The path is set to the folder with a trailing separator.
    for (const auto& file :
         vessaFolder.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::no))
    {
        try
        {
            auto vessa = ReadVessaMetadata (file);
            vessa.pathAttribute = std::filesystem::u8path (
                (vessaFolder.getFullPathName() + juce::File::getSeparatorString()).toStdString());
            return vessa;
        }
        catch (const std::exception&)
        {
        }
    }
    return std::nullopt;
}
} // namespace

CapturedVessaWriter::Outcome CapturedVessaWriter::Save (UserVessasController& userVessas,
                                                        const Request& request)
{
    Outcome outcome;
    const auto& channels = request.channels;

    // Refused when there are no channels, when their count does not fit the format, or when they
    // are empty or of unequal lengths.
    if (channels.empty() || channels.size() != ChannelsOf (request.channelFormat) || channels.front().empty()
        || std::any_of (channels.begin(), channels.end(),
                        [&] (const auto& channel) { return channel.size() != channels.front().size(); }))
    {
        outcome.error = "There is no captured response to save.";
        return outcome;
    }

    // The range is written negated so that a NaN rate fails as well.
    if (!(request.sampleRate >= IrReader::minimumSampleRate
          && request.sampleRate <= IrReader::maximumSampleRate))
    {
        outcome.error = "The captured response has no usable sample rate.";
        return outcome;
    }

    // Only the import decides where a vessa goes; the WAV waits in the temporary folder until then.
    const juce::TemporaryFile temporary (".wav");

    if (!WriteFloatWav (temporary.getFile(), channels, request.sampleRate))
    {
        outcome.error = "The captured response could not be written to the temporary folder.";
        return outcome;
    }

    // Only the centre position is set, to the temporary WAV's full path; left and right stay
    // empty.
    IrMetadata ir;
    ir.title = request.title;
    ir.channelFormat = request.channelFormat;
    ir.positionMap = PositionMap { temporary.getFile().getFullPathName().toStdString(), {}, {} };

    VessaMetadata vessa;
    vessa.vessaType = VessaType::user;
    vessa.title = request.title;
    if (!request.description.empty())
        vessa.description = request.description;
    vessa.irs.push_back (ir);

    const auto imported = userVessas.ImportVessa (request.userPath, std::move (vessa));

    if (!imported)
    {
        outcome.error = imported.error;
        return outcome;
    }

    // The folder is reported even when the read-back below fails, since the vessa is already saved
    // by then.
    outcome.vessaFolder = imported.vessaFolder;
    const auto saved = ReadBack (imported.vessaFolder);

    if (!saved.has_value() || saved->irs.empty())
    {
        outcome.error = "The vessa was saved but its record could not be read back.";
        return outcome;
    }

    // validTargetFormats is in order of preference, so the first format the IR can be remixed to
    // becomes the selection. When none fits, the selection stays empty and no error is set.
    for (const auto format : request.validTargetFormats)
        if (saved->irs.front().CanRemixTo (format))
        {
            outcome.selection = IrSelection { *saved, saved->irs.front(), format };
            break;
        }

    return outcome;
}
