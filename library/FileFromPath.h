#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

/** The framework's file for a path of the standard library's, whose text is UTF-8 on Linux. */
inline juce::File FileFromPath (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}
