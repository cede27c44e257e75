#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <unistd.h>

/** A folder of this fuzzing process's own, for inputs that only a file-reading entry point takes.
    Each process gets a fresh one (parallel jobs never share files), removed when the process ends
    normally; a crashing input leaves it behind with the file that crashed.

    It lies in memory (/dev/shm) where the system has that: the code under test flushes what it
    writes to disk, and on a disk that flush would cost more than everything else in a run. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (Base().getNonexistentChildFile ("vessas-fuzz-" + juce::String (::getpid()), {}, false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& Folder() const noexcept { return folder; }

    /** Replaces the file `name` in the folder with exactly these bytes, an empty file included. */
    juce::File Write (const juce::String& name, const std::uint8_t* data, std::size_t size) const
    {
        const auto file = folder.getChildFile (name);
        auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

        if (stream == nullptr || std::fwrite (data, 1, size, stream) != size || std::fclose (stream) != 0)
            __builtin_trap();

        return file;
    }

private:
    static juce::File Base()
    {
        const juce::File memory ("/dev/shm");
        return memory.isDirectory() && memory.hasWriteAccess()
                   ? memory
                   : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    juce::File folder;
};
