#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/PageLauncher.h"
#include "editor/WebBridge.h"
#include "foundation/DesktopOpener.h"
#include "foundation/RateLimiter.h"

#include <functional>

/** Opens links from the page in the user's web browser.

    - `open_external_url_native` takes a JSON string holding an address and answers true when the
      system accepted it. Only http and https addresses with a host are opened, and only when they
      hold nothing but the characters of a URL; anything else (and any malformed argument) answers
      false. The page's links to the outside come here; the page itself never navigates away.
    - `open_page_in_browser_native` opens the editor's own page in the user's browser, for hosts
      where the embedded browser fails or is unwanted; it answers true when the system accepted.

    Each opening starts a process, so both share one rate limit (a few per second by default): a
    call beyond it opens nothing and answers false. Message thread only. */
class BrowserRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    /** Asks the system to open an address; true when it accepted. */
    using Opener = std::function<bool (const juce::String& address)>;

    explicit BrowserRelay (WebBridge& bridge, Opener opener = DesktopOpener::Open,
                           RateLimiter::Limit openLimit = {});

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** Opens the editor's own page in the user's browser (see PageLauncher for how the page's
        token is kept off any command line). */
    bool OpenPageInBrowser();

    /** True for an http or https address with a host, made only of the characters a URL holds. */
    static bool IsOpenableAddress (const juce::String& address);

private:
    bool OpenExternal (const juce::Array<juce::var>& arguments);

    WebBridge& bridge;
    Opener open;
    PageLauncher pageLauncher;
    RateLimiter openings;
};
