#include "NavigationRule.h"

namespace NavigationRule
{
bool Allows (std::string_view address, std::string_view pageRoot)
{
    if (pageRoot.empty())
        return false;

    const auto end = address.find_first_of ("?#");
    return address.substr (0, end) == pageRoot;
}

bool IsPageRoot (std::string_view address)
{
    constexpr std::string_view prefix = "http://127.0.0.1:";

    if (address.substr (0, prefix.size()) != prefix || address.back() != '/')
        return false;

    const auto rest = address.substr (prefix.size());
    const auto slash = rest.find ('/');

    // The port must be one to five digits followed by a slash.
    if (slash == 0 || slash == std::string_view::npos || slash > 5
        || rest.substr (0, slash).find_first_not_of ("0123456789") != std::string_view::npos)
        return false;

    // Every remaining character must be printable ASCII other than quotes, a backslash, "?", "#"
    // or angle brackets.
    for (const char c : rest)
        if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '\\' || c == '?' || c == '#' || c == '<'
            || c == '>')
            return false;

    return true;
}
} // namespace NavigationRule
