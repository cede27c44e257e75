#pragma once

#include "LibraryTestSupport.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace LibraryTestSupport
{
/** Points HOME at a temporary folder for the life of the object, so that a path which still
    expanded "~" lands somewhere a test can look instead of in the real home folder. */
struct ScopedHome
{
    ScopedHome()
        : previous (std::getenv ("HOME") != nullptr ? std::optional<std::string> (std::getenv ("HOME"))
                                                    : std::nullopt)
    {
        ::setenv ("HOME", home.Get().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.has_value())
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File& Get() const { return home.Get(); }

    TemporaryFolder home;
    const std::optional<std::string> previous;
};
} // namespace LibraryTestSupport
