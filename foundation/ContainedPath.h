#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>

/** Joins names that come from records (metadata files, the page, a server) below a folder.

    A name is trusted only to name something inside its folder: an absolute path, a root, a ".."
    component or one starting with "~" (a home folder to the framework and to shells) would let a
    crafted record read or write anywhere, so such a name yields nothing. Components are joined
    literally, and the result must still lie within the folder once both are normalised. The empty
    name and "." name the folder itself; a folder that is not absolute contains nothing. Pure; any
    thread. */
std::optional<juce::File> JoinContainedPath (const juce::File& folder, const std::filesystem::path& relative);

/** True when `name` can stand as exactly one file or folder name: not empty, not "." or "..", and
    free of separators, NUL and other control characters, and not starting with "~". Identifiers from the page
   or a server (vessa, image and IR ids, file names) must pass before they become part of a path or a URL. */
bool IsPlainName (const std::string& name);

/** `folder` joined with one plain name, or nothing when the name is not plain. */
std::optional<juce::File> JoinPlainName (const juce::File& folder, const std::string& name);
