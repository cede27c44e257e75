#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

/** Reads what the page passed to a native function. Every reader throws on anything the page
    should not have sent (text that is not JSON, a wrong type, a missing member, a value out of
    range); the bridge answers such a call with the exception's text as its error, so the page can
    log it. Handlers read their whole argument before they act, so a refused call changes nothing. */
namespace RelayArgument
{
/** What the readers throw, besides the JSON library's own parse, type and out-of-range errors. */
struct Invalid : std::invalid_argument
{
    using std::invalid_argument::invalid_argument;
};

/** The first argument, which must be a string holding JSON text. */
nlohmann::json Json (const juce::Array<juce::var>& arguments);

/** Member `key` of `object`, which must be a JSON integer within [minimum, maximum]. */
int Integer (const nlohmann::json& object, const char* key, int minimum, int maximum);
} // namespace RelayArgument
