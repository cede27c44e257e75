#pragma once

#include <optional>
#include <string>
#include <string_view>

/** The address of a vessa catalogue as the user gives it: one http or https origin, such as
    "http://192.168.1.20:8080" or "https://catalogue.example.org".

    Read from the preferences file and from the page, so it is outside input: only a scheme, a host
    (a name, an IPv4 address or a bracketed IPv6 address) and an optional port pass; a path other
    than "/", a query, a fragment or user information is refused rather than dropped, so nothing
    the user typed is silently ignored. The stored form is normalised (scheme and host in lower
    case, the scheme's default port left out, no trailing "/"), so one catalogue has one origin and
    one cache folder.

        if (auto address = CatalogueAddress::Parse ("HTTP://Studio.local:80/"))
            address->GetOrigin(); // "http://studio.local"

    Plain value; any thread. */
class CatalogueAddress
{
public:
    static std::optional<CatalogueAddress> Parse (std::string_view text);

    /** "scheme://host[:port]". */
    const std::string& GetOrigin() const noexcept { return origin; }

    /** The origin as one folder name, "scheme_host[_port]" with every character outside letters,
        digits, "." and "-" turned into "-": the web-vessa cache keeps each catalogue's vessas apart
        in a folder of this name. */
    std::string GetCacheKey() const;

    bool operator== (const CatalogueAddress& other) const { return origin == other.origin; }
    bool operator!= (const CatalogueAddress& other) const { return origin != other.origin; }

private:
    CatalogueAddress (std::string scheme, std::string host, std::string port);

    std::string scheme;
    std::string host;
    std::string port;
    std::string origin;
};
