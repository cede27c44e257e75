#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>

/** Joins names that come from records (metadata files, the page, a server) below a folder.

    A name is trusted only to name something inside its folder: an absolute path, a root or a ".."
    component would let a crafted record read or write anywhere, so such a name yields nothing. The
    empty name and "." name the folder itself. Pure; any thread. */
std::optional<juce::File> JoinContainedPath (const juce::File& folder, const std::filesystem::path& relative);
