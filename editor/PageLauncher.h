#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Opens the editor's page in the user's web browser.

    The page's address holds its access token, and a command line can be read by every local
    user, so the address never goes on one: it is written into a small page in a folder only this
    user can read, which forwards the browser to the address, and the browser is given that file.
    The folder is removed with the launcher. Message thread only. */
class PageLauncher
{
public:
    /** Asks the system to open an address; true when it accepted. */
    using Opener = std::function<bool (const juce::String& address)>;

    /** `opener` defaults to the desktop's. */
    explicit PageLauncher (Opener opener = {});
    ~PageLauncher();

    PageLauncher (const PageLauncher&) = delete;
    PageLauncher& operator= (const PageLauncher&) = delete;

    /** True when the system accepted the request to open a browser. */
    bool OpenInBrowser (const juce::String& pageAddress);

private:
    const Opener open;
    juce::File folder;
};
