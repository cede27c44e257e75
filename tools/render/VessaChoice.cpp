/*
 * Turns a vessa path, an optional IR title and an optional format into the IrSelection the load
 * controller takes, checked against the formats the current channel layout allows. Choose finds
 * the metadata file, reads it, marks the vessa as a user vessa rooted at that file's folder, then
 * picks an IR and a target format. Each problem throws RenderFailure, with the input/output code
 * for a missing path and the impulse-response code for everything else.
 */
#include "VessaChoice.h"

#include "RenderFailure.h"

#include <algorithm>

namespace
{
[[noreturn]] void FailIr (const juce::String& message)
{
    throw RenderFailure (RenderExitCode::impulseResponse, message);
}

// A file is taken as the metadata itself; a folder yields its first .json file in sorted order,
// without looking in subfolders.
juce::File FindMetadataFile (const juce::File& vessaPath)
{
    if (vessaPath.existsAsFile())
        return vessaPath;

    if (!vessaPath.isDirectory())
        throw RenderFailure (RenderExitCode::inputOutput,
                             "'" + vessaPath.getFullPathName() + "': no such vessa folder or file");

    auto candidates = vessaPath.findChildFiles (juce::File::findFiles, false, "*.json");
    candidates.sort();

    if (candidates.isEmpty())
        FailIr ("'" + vessaPath.getFullPathName() + "' holds no vessa metadata (.json) file");

    return candidates.getFirst();
}

std::string Titles (const VessaMetadata& vessa)
{
    std::string titles;
    for (const auto& ir : vessa.irs)
        titles += (titles.empty() ? "" : ", ") + ("'" + ir.title.value_or ("") + "'");
    // E.g. IRs titled Hall and Room give 'Hall', 'Room'; a vessa with no IRs gives none.
    return titles.empty() ? "none" : titles;
}
} // namespace

std::string VessaChoice::FormatName (TargetFormat format)
{
    // The name comes from the enum's JSON serialisation.
    return nlohmann::json (format).get<std::string>();
}

IrSelection VessaChoice::Choose (const juce::File& vessaPath, const std::optional<std::string>& irTitle,
                                 const std::optional<TargetFormat>& format,
                                 const std::vector<TargetFormat>& validFormats)
{
    const auto metadataFile = FindMetadataFile (vessaPath);

    IrSelection selection;

    try
    {
        selection.vessa = ReadVessaMetadata (metadataFile);
    }
    catch (const std::exception& error)
    {
        FailIr ("'" + metadataFile.getFullPathName() + "' is not a readable vessa: " + error.what());
    }

    selection.vessa.vessaType = VessaType::user;
    selection.vessa.pathAttribute = metadataFile.getParentDirectory().getFullPathName().toStdString();

    if (validFormats.empty())
        FailIr ("this channel layout allows no impulse-response format");

    if (format && std::find (validFormats.begin(), validFormats.end(), *format) == validFormats.end())
        FailIr ("format " + FormatName (*format) + " does not fit this channel layout (try --channels)");

    // An explicit format is the only one tried; otherwise every layout-valid format is tried in
    // its given order.
    const std::vector<TargetFormat> formats = format ? std::vector<TargetFormat> { *format } : validFormats;
    const auto& irs = selection.vessa.irs;

    if (irTitle)
    {
        const auto ir =
            std::find_if (irs.begin(), irs.end(), [&] (const IrMetadata& m) { return m.title == *irTitle; });

        if (ir == irs.end())
            FailIr ("vessa '" + selection.vessa.title + "' has no IR titled '" + *irTitle + "' (it has "
                    + Titles (selection.vessa) + ")");

        // The named IR takes the first format it can be remixed to.
        const auto usable = std::find_if (formats.begin(), formats.end(),
                                          [&] (TargetFormat f) { return ir->CanRemixTo (f); });

        if (usable == formats.end())
            FailIr ("IR '" + *irTitle + "' cannot be rendered as " + FormatName (formats.front()));

        selection.ir = *ir;
        selection.targetFormat = *usable;
        return selection;
    }

    // Formats are the outer loop, so format order wins over IR order: with formats stereo then
    // foa, an IR that remixes only to stereo is chosen over an earlier IR that remixes only to
    // foa.
    for (const auto f : formats)
        for (const auto& ir : irs)
            if (ir.CanRemixTo (f))
            {
                selection.ir = ir;
                selection.targetFormat = f;
                return selection;
            }

    // The message names the first format tried, the one asked for when given.
    FailIr ("no IR of vessa '" + selection.vessa.title + "' can be rendered as "
            + FormatName (formats.front()));
}
