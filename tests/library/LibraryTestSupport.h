#pragma once

#include "library/FileChooserLauncher.h"

#include <juce_core/juce_core.h>

#include <map>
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
} // namespace LibraryTestSupport
