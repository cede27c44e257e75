#include "foundation/ContainedPath.h"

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

bool IsPlainName (const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;

    for (const auto character : name)
    {
        const auto byte = static_cast<unsigned char> (character);

        if (character == '/' || character == '\\' || byte < 0x20 || byte == 0x7f)
            return false;
    }

    return true;
}

std::optional<juce::File> JoinPlainName (const juce::File& folder, const std::string& name)
{
    if (!IsPlainName (name))
        return std::nullopt;

    return folder.getChildFile (juce::String::fromUTF8 (name.c_str()));
}
