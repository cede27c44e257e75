/*
 * Walks the relative path's components down from the folder. Any root or ".." is refused, and
 * empty and "." components are skipped, such as the empty one a trailing separator yields.
 */
#include "library/ContainedPath.h"

std::optional<juce::File> JoinContainedPath (const juce::File& folder, const std::filesystem::path& relative)
{
    if (relative.has_root_path())
        return std::nullopt;

    auto result = folder;

    for (const auto& component : relative)
    {
        const auto text = component.u8string();

        if (text == "..")
            return std::nullopt;

        if (text.empty() || text == ".")
            continue;

        result = result.getChildFile (juce::String::fromUTF8 (text.c_str()));
    }

    return result;
}
