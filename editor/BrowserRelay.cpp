/*
 * Gives the page two native functions that open things in the user's browser. One opens an address
 * the page sends, and the other opens the editor's own page at the bridge's resource root. Both
 * pass through one rate limiter before anything is opened, so a call beyond the limit opens
 * nothing and answers false. An external address is parsed as a JSON string and checked by
 * IsOpenableAddress before the opener sees it. The page launcher is built from the same opener.
 */
#include "editor/BrowserRelay.h"

#include "editor/PageJson.h"

BrowserRelay::BrowserRelay (WebBridge& bridgeToUse, Opener opener, RateLimiter::Limit openLimit)
    : bridge (bridgeToUse)
    , open (opener ? std::move (opener) : Opener (DesktopOpener::Open))
    , pageLauncher (open)
    , openings (openLimit)
{
}

WebBridge::Options BrowserRelay::buildOptions (const WebBridge::Options& options)
{
    return options
        .withNativeFunction ("open_external_url_native",
                             [this] (const juce::Array<juce::var>& arguments,
                                     const WebBridge::NativeFunctionCompletion& complete)
                             { complete (OpenExternal (arguments)); })
        .withNativeFunction (
            "open_page_in_browser_native",
            [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
            { complete (OpenPageInBrowser()); });
}

bool BrowserRelay::OpenPageInBrowser()
{
    // The limiter is asked first: when it refuses, the launcher is never called.
    return openings.TryAcquire() && pageLauncher.OpenInBrowser (bridge.getResourceProviderRoot());
}

bool BrowserRelay::OpenExternal (const juce::Array<juce::var>& arguments)
{
    // Every failure answers false, as the page expects of this function.
    try
    {
        if (arguments.isEmpty() || !arguments.getReference (0).isString())
            return false;

        // The first argument is JSON text that must decode to a JSON string; a number, array or
        // object decodes but is refused by the check below.
        const auto address = PageJson::Parse (arguments.getReference (0).toString().toStdString());

        if (!address.is_string())
            return false;

        const auto text = juce::String::fromUTF8 (address.get_ref<const std::string&>().c_str());
        // Short-circuit order matters: the address is vetted before a rate-limit token is asked
        // for, so a refused address never uses up the limit.
        return IsOpenableAddress (text) && openings.TryAcquire() && open (text);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool BrowserRelay::IsOpenableAddress (const juce::String& address)
{
    // The characters RFC 3986 allows in a URL (unreserved, reserved and "%"): no spaces, quotes,
    // angle brackets, backslashes, control characters or raw non-ASCII text.
    static const juce::String urlCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                              "-._~:/?#[]@!$&'()*+,;=%";
    constexpr int maximumLength = 8192;

    // Length and character set are checked before any parsing; for example, an address holding a
    // space or a quote fails here.
    if (address.length() > maximumLength || !address.containsOnly (urlCharacters))
        return false;

    juce::String rest;

    // The prefixes match in any case, and 8 and 7 are their lengths.
    if (address.startsWithIgnoreCase ("https://"))
        rest = address.substring (8);
    else if (address.startsWithIgnoreCase ("http://"))
        rest = address.substring (7);
    else
        return false;

    // The authority ends at the first '/', '?' or '#', and anything up to its last '@' is dropped.
    // For example, "user@host:8080/path" gives "user@host:8080" and then "host:8080"; with no '@'
    // the whole authority is kept.
    const auto authority = rest.initialSectionNotContaining ("/?#");
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    juce::String host;
    juce::String port;

    if (hostAndPort.startsWithChar ('['))
    {
        // An IPv6 literal: [address] with an optional port after the bracket.
        if (!hostAndPort.containsChar (']'))
            return false;

        // For example, "[::1]:80" gives host "::1" and port ":80".
        host = hostAndPort.upToFirstOccurrenceOf ("]", false, false).substring (1);
        port = hostAndPort.fromFirstOccurrenceOf ("]", false, false);
    }
    else
    {
        // For example, "host:8080" gives host "host" and port ":8080" with its colon kept; with no
        // colon the port is empty.
        host = hostAndPort.upToFirstOccurrenceOf (":", false, false);
        port = hostAndPort.fromFirstOccurrenceOf (":", true, false);
    }

    // Six characters is a colon and up to five digits, as in ":65535".
    const bool portValid = port.isEmpty()
                           || (port.startsWithChar (':') && port.length() <= 6
                               && port.substring (1).containsOnly ("0123456789"));
    return host.isNotEmpty() && !host.containsAnyOf ("[]") && portValid;
}
