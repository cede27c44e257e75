#pragma once

#include "library/FileChooserLauncher.h"
#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace LibraryTestSupport
{
/** Answers the controllers' file choosers in the user's place: the test reads what was asked and
    then picks a file or cancels. */
struct FakeChooser final : FileChooserLauncher
{
    void Launch (const juce::String& titleToUse, const juce::String& patternsToUse, int flagsToUse,
                 std::function<void (const juce::File&)> doneToUse) override
    {
        title = titleToUse;
        patterns = patternsToUse;
        flags = flagsToUse;
        done = std::move (doneToUse);
        ++launches;
    }

    void Answer (const juce::File& chosen)
    {
        auto callback = std::move (done);
        done = nullptr;
        callback (chosen);
    }

    juce::String title, patterns;
    int flags = 0;
    int launches = 0;
    std::function<void (const juce::File&)> done;
};

/** A temporary folder that exists for the life of the object. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.getFile().createDirectory(); }
    ~TemporaryFolder() { folder.getFile().deleteRecursively(); }
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;
    const juce::File& Get() const { return folder.getFile(); }
    juce::TemporaryFile folder;
};

/** Every file below `folder` (relative path → content), to prove that nothing changed. */
inline std::map<std::string, std::string> Snapshot (const juce::File& folder)
{
    std::map<std::string, std::string> files;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                   juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        files[file.getRelativePathFrom (folder).toStdString()] =
            file.isDirectory() ? std::string ("<folder>")
                               : std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    return files;
}

inline void WriteText (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::String::fromUTF8 (text.c_str()));
}
/** A selection of the IR `irName` of the user vessa in `vessaFolder`, laid out as the tests write
    them: "impulse_responses/<irName>/centre.wav". */
inline IrSelection UserIrSelection (const juce::File& vessaFolder, const std::string& vessaTitle,
                                    const std::string& irName,
                                    ChannelFormat channelFormat = ChannelFormat::stereo,
                                    TargetFormat targetFormat = TargetFormat::stereo)
{
    IrSelection selection;
    selection.vessa.vessaType = VessaType::user;
    selection.vessa.title = vessaTitle;
    selection.vessa.pathAttribute = std::filesystem::u8path (vessaFolder.getFullPathName().toStdString());
    selection.ir.title = irName;
    selection.ir.channelFormat = channelFormat;
    selection.ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
    selection.ir.relativePath = "impulse_responses/" + irName;
    selection.targetFormat = targetFormat;
    return selection;
}

/** A selection of IR "ir-1" of the web vessa "web-1" of the catalogue at `origin` (nothing: of
    unknown origin), as the cache keeps it: one stereo file. */
inline IrSelection WebIrSelection (std::optional<std::string> origin = std::nullopt)
{
    IrSelection selection;
    selection.vessa.vessaType = VessaType::web;
    selection.vessa.origin = std::move (origin);
    selection.vessa.title = "Web";
    selection.vessa.vessaId = "web-1";
    selection.ir.irId = "ir-1";
    selection.ir.channelFormat = ChannelFormat::stereo;
    selection.ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
    selection.ir.relativePath = "impulse-responses/ir-1";
    selection.targetFormat = TargetFormat::stereo;
    return selection;
}
} // namespace LibraryTestSupport
