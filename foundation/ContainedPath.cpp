#include "foundation/ContainedPath.h"

namespace
{
std::filesystem::path ToPath (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

/** `folder` + "/" + `name`, taken literally. The framework's getChildFile reads a name starting with
    "~" as a home folder ("~", "~user") and "~x" with no such user as a path below the working
    directory, so names from records never go through it. */
juce::File AppendLiterally (const juce::File& folder, const std::string& name)
{
    const auto& base = folder.getFullPathName();
    const juce::String separator = base.endsWithChar (juce::File::getSeparatorChar())
                                       ? juce::String()
                                       : juce::String (juce::File::getSeparatorString());
    return juce::File::createFileWithoutCheckingPath (base + separator
                                                      + juce::String::fromUTF8 (name.c_str()));
}

/** Whether `candidate` names `folder` or something below it, judged on the normalised absolute
    paths, component by component, so that no shorthand a path could hold escapes the check. Links
    inside the folder are the owner's own choice and are not followed here. */
bool IsWithin (const juce::File& folder, const juce::File& candidate)
{
    auto base = ToPath (folder).lexically_normal();
    const auto path = ToPath (candidate).lexically_normal();

    if (!base.is_absolute() || !path.is_absolute())
        return false;

    if (!base.has_filename() && base.has_relative_path())
        base = base.parent_path();

    auto pathComponent = path.begin();

    for (const auto& component : base)
    {
        if (component.empty())
            continue;

        if (pathComponent == path.end() || *pathComponent != component)
            return false;

        ++pathComponent;
    }

    return true;
}

bool StartsWithTilde (const std::string& name)
{
    return !name.empty() && name.front() == '~';
}
} // namespace

std::optional<juce::File> JoinContainedPath (const juce::File& folder, const std::filesystem::path& relative)
{
    // Only an absolute folder gives containment a meaning; the framework's File never holds "~".
    if (relative.has_root_path() || !folder.getFullPathName().startsWithChar (juce::File::getSeparatorChar()))
        return std::nullopt;

    auto result = folder;

    for (const auto& component : relative)
    {
        const auto text = component.u8string();

        if (text == ".." || StartsWithTilde (text))
            return std::nullopt;

        if (text.empty() || text == ".")
            continue;

        result = AppendLiterally (result, text);
    }

    if (!IsWithin (folder, result))
        return std::nullopt;

    return result;
}

bool IsPlainName (const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || StartsWithTilde (name))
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

    return JoinContainedPath (folder, std::filesystem::u8path (name));
}
