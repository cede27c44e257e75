#include "tools/webview/NavigationRule.h"

#include <gtest/gtest.h>

TEST (WebViewNavigation, OnlyThePageRootLoads)
{
    // The root ends in a slash, and each false row changes one part of it (path, trailing slash,
    // port, scheme, user info), so a failing row shows which part must match exactly.
    const std::string root = "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef/";
    const struct
    {
        std::string address;
        bool allowed;
    } cases[] = {
        { root, true },
        { root + "?reload=1", true },
        { root + "#browser", true },
        { root + "other", false },
        { root + "assets/index.js", false },
        { "http://127.0.0.1:4000/", false },
        { "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef", false },
        { "http://127.0.0.1:4001/0123456789abcdef0123456789abcdef/", false },
        { "https://127.0.0.1:4000/0123456789abcdef0123456789abcdef/", false },
        { "http://user@127.0.0.1:4000/0123456789abcdef0123456789abcdef/", false },
        { "http://127.0.0.1:5173/", false },
        { "https://example.com/", false },
        { "about:blank", false },
        { "", false },
    };

    // Streaming the address into the expectation makes a failure name the row that broke.
    for (const auto& c : cases)
        EXPECT_EQ (NavigationRule::Allows (c.address, root), c.allowed) << c.address;

    // An empty root allows nothing, not even an empty address that equals it.
    EXPECT_FALSE (NavigationRule::Allows ("", ""));
    EXPECT_FALSE (NavigationRule::Allows ("https://example.com/", ""));
}

TEST (WebViewNavigation, TakesOnlyALoopbackPageRootFromThePlugIn)
{
    const struct
    {
        std::string address;
        bool accepted;
    } cases[] = {
        { "http://127.0.0.1:4000/0123456789abcdef/", true },
        { "http://127.0.0.1:65535/t/", true },
        { "http://127.0.0.1:4000/0123456789abcdef", false },
        { "http://127.0.0.1:/t/", false },
        { "http://127.0.0.1:123456/t/", false },
        { "http://127.0.0.1:4x/t/", false },
        { "http://localhost:4000/t/", false },
        { "http://127.0.0.1.example.com:4000/t/", false },
        { "https://127.0.0.1:4000/t/", false },
        { "file:///etc/passwd", false },
        { "http://127.0.0.1:4000/t/?q/", false },
        { "http://127.0.0.1:4000/t/#f/", false },
        { "http://127.0.0.1:4000/a b/", false },
        { "http://127.0.0.1:4000/a\"b/", false },
        { "http://127.0.0.1:4000/a\nb/", false },
        { "", false },
    };

    // A trailing slash after a query or fragment does not count, and spaces, quotes or newlines
    // anywhere in the path reject the address.
    for (const auto& c : cases)
        EXPECT_EQ (NavigationRule::IsPageRoot (c.address), c.accepted) << c.address;
}
