#pragma once

#include <string_view>

/** What vessas-webview lets its view load: the editor's page and nothing else.

    The page lives at one root address that carries its access token. A query or fragment on that
    address is still the page; any other path, host, port or scheme is not, and links out of the
    page go through the plug-in (which hands them to the user's browser) instead. */
namespace NavigationRule
{
/** True when `address` is `pageRoot`, optionally followed by a query or a fragment. */
bool Allows (std::string_view address, std::string_view pageRoot);

/** True for a page root the plug-in may hand over: "http://127.0.0.1:<port>/<path>/", made only of
    printable ASCII without spaces, quotes, "?" or "#". */
bool IsPageRoot (std::string_view address);
} // namespace NavigationRule
