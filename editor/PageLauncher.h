#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Opens the editor's page in the user's web browser.

    The page's address holds its access token, and a command line can be read by every local
    user, so the address never goes on one: it is written into a small page in a folder only this
    user can read, which forwards the browser to the address, and the browser is given that file.
    The folder is removed with the launcher. Message thread only. */
class PageLauncher
{
public:
    PageLauncher() = default;
    ~PageLauncher();

    PageLauncher (const PageLauncher&) = delete;
    PageLauncher& operator= (const PageLauncher&) = delete;

    /** True when the system accepted the request to open a browser. */
    bool OpenInBrowser (const juce::String& pageAddress);

private:
    juce::File folder;
};
