#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

/** Reading a native call's argument and writing its answer, for the relays.

    Bad input from the page is refused by throwing: the bridge then completes the call with an
    error the page can log ("<function> failed: <reason>"). Each relay reads and checks all of a
    call's input before it changes anything, so a refused call changes nothing. */
namespace NativeArguments
{
/** The first argument, a string of JSON text, parsed with the page's depth limit. Throws
    std::invalid_argument when there is no argument or it is not a string, and the parser's errors
    for text that is not JSON. */
nlohmann::json Json (const juce::Array<juce::var>& arguments);

/** The first argument as a plain string (not JSON). Throws std::invalid_argument otherwise. */
juce::String PlainString (const juce::Array<juce::var>& arguments);

/** Member `key` of `object`, which must be a JSON integer within [minimum, maximum]. Throws
    std::invalid_argument for anything else (a missing member, another type, a value out of
    range). */
int Integer (const nlohmann::json& object, const char* key, int minimum, int maximum);

/** Compact JSON text in a string var: the form of every structured answer and event payload. */
juce::var Text (const nlohmann::json& json);
} // namespace NativeArguments
