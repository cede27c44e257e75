#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace vessas
{
/** A whole command-line value read as a finite number, or nothing: "3x", "", "nan" and "inf" are
    refused rather than read in part. */
inline std::optional<double> ParseNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);

    if (end != text.c_str() + text.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}
} // namespace vessas
