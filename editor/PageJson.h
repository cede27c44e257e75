#pragma once

#include "foundation/BoundedJson.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

/** JSON from the page, read with a bound on nesting: nothing the page sends can make a later copy,
    comparison or conversion recurse deep enough to overflow the stack. */
namespace PageJson
{
/** Arrays and objects may nest as deep as in any other JSON Vessas reads; one level more is refused. */
inline constexpr int maxDepth = maximumJsonDepth;

/** Thrown for a text nested deeper than maxDepth. */
struct TooDeep : std::runtime_error
{
    TooDeep();
};

/** Parses `text`; throws nlohmann::json::parse_error for malformed JSON and TooDeep. */
nlohmann::json Parse (std::string_view text);

/** null gives a void var, numbers int64 or double, objects a DynamicObject. */
juce::var ToVar (const nlohmann::json& json);

/** The inverse of ToVar; a void or undefined var, a non-finite number and anything without a JSON
    form (methods, binary data) give null. */
nlohmann::json FromVar (const juce::var& value);
} // namespace PageJson
