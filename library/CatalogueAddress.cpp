/*
 * Parses a typed or pasted catalogue address into a normalised scheme, host and port. It trims
 * whitespace, requires http or https, refuses anything after the authority, and splits a bracketed
 * IPv6 host or a plain name from its port. It then checks each part and drops the scheme's default
 * port. The constructor builds the origin once, and equality compares that origin; GetCacheKey
 * rebuilds the same parts as a folder name.
 */
#include "library/CatalogueAddress.h"

#include <algorithm>
#include <cctype>

namespace
{
// Each byte is lower-cased through unsigned char, so bytes above 127 never reach tolower as
// negative values.
std::string Lower (std::string_view text)
{
    std::string lower (text);
    std::transform (lower.begin(), lower.end(), lower.begin(),
                    [] (char character)
                    { return static_cast<char> (std::tolower (static_cast<unsigned char> (character))); });
    return lower;
}

bool IsHostNameCharacter (char character)
{
    return std::isalnum (static_cast<unsigned char> (character)) != 0 || character == '.' || character == '-';
}

// 253 characters is the longest DNS name. A leading dot or hyphen, a trailing hyphen and an empty
// label between two dots are refused. Digits and dots are allowed, so an IPv4 address passes as a
// name.
bool IsHostName (std::string_view host)
{
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' || host.back() == '-')
        return false;

    return std::all_of (host.begin(), host.end(), IsHostNameCharacter)
           && host.find ("..") == std::string_view::npos;
}

// Only the set of characters is checked: at least one colon, and only hex digits, colons and dots
// between the brackets. The shortest host that passes has four characters, such as "[::]".
bool IsBracketedIpv6 (std::string_view host)
{
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;

    const auto inside = host.substr (1, host.size() - 2);
    return inside.find (':') != std::string_view::npos
           && std::all_of (inside.begin(), inside.end(),
                           [] (char character)
                           {
                               return std::isxdigit (static_cast<unsigned char> (character)) != 0
                                      || character == ':' || character == '.';
                           });
}

/** The port's digits without leading zeros, or nothing when it is not a port from 1 to 65535. */
std::optional<std::string> ReadPort (std::string_view text)
{
    // Allowing at most five digits keeps stoi from overflowing. Example: "08080" is read as 8080
    // and returned as "8080", while "0" and "70000" are refused.
    if (text.empty() || text.size() > 5
        || !std::all_of (text.begin(), text.end(),
                         [] (char character)
                         { return std::isdigit (static_cast<unsigned char> (character)) != 0; }))
        return std::nullopt;

    const auto value = std::stoi (std::string (text));

    if (value < 1 || value > 65535)
        return std::nullopt;

    return std::to_string (value);
}
} // namespace

CatalogueAddress::CatalogueAddress (std::string schemeToUse, std::string hostToUse, std::string portToUse)
    : scheme (std::move (schemeToUse))
    , host (std::move (hostToUse))
    , port (std::move (portToUse))
    , origin (scheme + "://" + host + (port.empty() ? "" : ":" + port))
{
}

std::optional<CatalogueAddress> CatalogueAddress::Parse (std::string_view text)
{
    // Spaces around a pasted address are the clipboard's, not the user's.
    while (!text.empty() && std::isspace (static_cast<unsigned char> (text.front())) != 0)
        text.remove_prefix (1);

    while (!text.empty() && std::isspace (static_cast<unsigned char> (text.back())) != 0)
        text.remove_suffix (1);

    const auto separator = text.find ("://");

    if (separator == std::string_view::npos)
        return std::nullopt;

    const auto scheme = Lower (text.substr (0, separator));

    if (scheme != "http" && scheme != "https")
        return std::nullopt;

    auto authority = text.substr (separator + 3);

    // One trailing slash is allowed and dropped; with "//" a slash remains, and the next check
    // refuses it.
    if (!authority.empty() && authority.back() == '/')
        authority.remove_suffix (1);

    // Anything after the authority (a path, a query, a fragment) or user information is refused.
    if (authority.find_first_of ("/?#@\\") != std::string_view::npos)
        return std::nullopt;

    std::string_view host = authority;
    std::string_view portText;

    // closing is the last ']', so the port is split off after it. This branch runs only when the
    // authority starts with '['.
    if (const auto closing = authority.rfind (']'); !authority.empty() && authority.front() == '[')
    {
        if (closing == std::string_view::npos)
            return std::nullopt;

        host = authority.substr (0, closing + 1);
        const auto rest = authority.substr (closing + 1);

        if (!rest.empty())
        {
            if (rest.front() != ':')
                return std::nullopt;

            portText = rest.substr (1);

            if (portText.empty())
                return std::nullopt;
        }

        if (!IsBracketedIpv6 (host))
            return std::nullopt;
    }
    else
    {
        // The first colon splits the host from the port. A second colon stays in the port text and
        // fails the digit check.
        if (const auto colon = authority.find (':'); colon != std::string_view::npos)
        {
            host = authority.substr (0, colon);
            portText = authority.substr (colon + 1);

            if (portText.empty())
                return std::nullopt;
        }

        if (!IsHostName (host))
            return std::nullopt;
    }

    std::string port;

    if (!portText.empty())
    {
        const auto read = ReadPort (portText);

        if (!read.has_value())
            return std::nullopt;

        // The comparison happens after ReadPort has stripped leading zeros, so ":0443" on https is
        // dropped as well.
        const auto isDefault = (scheme == "http" && *read == "80") || (scheme == "https" && *read == "443");
        port = isDefault ? "" : *read;
    }

    // Only the host still needs lowering here: the scheme was lowered above, and the port holds
    // only digits.
    return CatalogueAddress (scheme, Lower (host), port);
}

std::string CatalogueAddress::GetCacheKey() const
{
    // Example: scheme https, host "[::1]" and port 8443 give "https_[::1]_8443". The brackets and
    // colons then become '-', giving "https_---1-_8443".
    auto key = scheme + "_" + host + (port.empty() ? "" : "_" + port);
    std::replace_if (
        key.begin(), key.end(),
        [] (char character) { return !IsHostNameCharacter (character) && character != '_'; }, '-');
    return key;
}
