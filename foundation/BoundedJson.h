#pragma once

#include <nlohmann/json.hpp>

#include <istream>
#include <string_view>

/** Deeper than any record Vessas writes (they nest five levels at most), and shallow enough that
    copying or comparing a parsed value, which recurses once per level, cannot exhaust a stack. */
inline constexpr int maximumJsonDepth = 64;

/** Parses JSON text from outside (a state chunk, a metadata or preferences file, the page), refusing
    nesting deeper than `maximumDepth` while parsing, before a deeper value exists. Throws the JSON
    library's parse_error for malformed text and its out_of_range for text nested too deep. Pure;
    any thread. */
nlohmann::json ParseBoundedJson (std::string_view text, int maximumDepth = maximumJsonDepth);
nlohmann::json ParseBoundedJson (std::istream& stream, int maximumDepth = maximumJsonDepth);
