#include "library/CatalogueAddress.h"
#include "library/ContentServers.h"

#include <gtest/gtest.h>

TEST (CatalogueAddress, AcceptsOnlyAnHttpOrHttpsOriginAndNormalisesIt)
{
    const struct
    {
        const char* text;
        const char* origin; // nullptr: refused
        const char* key;
    } cases[] = {
        { "http://192.168.1.20:8080", "http://192.168.1.20:8080", "http_192.168.1.20_8080" },
        { "  HTTPS://Vessas.Example.org/ \n", "https://vessas.example.org", "https_vessas.example.org" },
        { "http://studio.local:80", "http://studio.local", "http_studio.local" },
        { "https://studio.local:443", "https://studio.local", "https_studio.local" },
        { "https://studio.local:80", "https://studio.local:80", "https_studio.local_80" },
        { "http://127.0.0.1:08080", "http://127.0.0.1:8080", "http_127.0.0.1_8080" },
        { "http://[::1]:9000", "http://[::1]:9000", "http_---1-_9000" },
        { "", nullptr, nullptr },
        { "studio.local:8080", nullptr, nullptr },
        { "ftp://studio.local", nullptr, nullptr },
        { "file:///etc/passwd", nullptr, nullptr },
        { "javascript://x", nullptr, nullptr },
        { "http://", nullptr, nullptr },
        { "http://studio.local/api", nullptr, nullptr },
        { "http://studio.local?x=1", nullptr, nullptr },
        { "http://studio.local#top", nullptr, nullptr },
        { "http://user:pass@studio.local", nullptr, nullptr },
        { "http://studio.local:", nullptr, nullptr },
        { "http://studio.local:0", nullptr, nullptr },
        { "http://studio.local:65536", nullptr, nullptr },
        { "http://studio.local:80a", nullptr, nullptr },
        { "http://stu dio.local", nullptr, nullptr },
        { "http://studio..local", nullptr, nullptr },
        { "http://-studio.local", nullptr, nullptr },
        { "http://a.example; script-src *", nullptr, nullptr },
        { "http://[::1", nullptr, nullptr },
        { "http://[zz::1]", nullptr, nullptr },
        { "http://[::1]x", nullptr, nullptr },
        { "http://../..", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto address = CatalogueAddress::Parse (c.text);
        ASSERT_EQ (address.has_value(), c.origin != nullptr) << c.text;

        if (address.has_value())
        {
            EXPECT_EQ (address->GetOrigin(), c.origin) << c.text;
            EXPECT_EQ (address->GetCacheKey(), c.key) << c.text;
        }
    }
}

TEST (ContentServers, FollowFromOneOriginAndAreKnownByIt)
{
    const auto servers = ContentServers::AtOrigin (*CatalogueAddress::Parse ("http://Studio.local:8080/"));
    EXPECT_EQ (servers,
               (ContentServers { "http://studio.local:8080/api", "http://studio.local:8080/images",
                                 "http://studio.local:8080/profiles", "http://studio.local:8080/irs" }));
    EXPECT_EQ (servers.GetCatalogue()->GetOrigin(), "http://studio.local:8080");

    // A packager's four addresses: the catalogue is the api's origin.
    const ContentServers packaged { "https://api.example.org/v1/api", "https://cdn.example.org/images", "",
                                    "" };
    EXPECT_EQ (packaged.GetCatalogue()->GetOrigin(), "https://api.example.org");
    EXPECT_FALSE (ContentServers {}.GetCatalogue().has_value());
}
