/*
 * Turns a native call's first argument into JSON or a string and checks integer members, throwing
 * std::invalid_argument, with a message naming the member, for any bad input. Text turns JSON back
 * into the string form the page receives.
 */
#include "editor/NativeArguments.h"

#include "editor/PageJson.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace NativeArguments
{
nlohmann::json Json (const juce::Array<juce::var>& arguments)
{
    // Only the first argument is read; any others are ignored.
    if (arguments.isEmpty() || !arguments.getReference (0).isString())
        throw std::invalid_argument ("the argument must be a string of JSON text");

    return PageJson::Parse (arguments.getReference (0).toString().toStdString());
}

juce::String PlainString (const juce::Array<juce::var>& arguments)
{
    if (arguments.isEmpty() || !arguments.getReference (0).isString())
        throw std::invalid_argument ("the argument must be a string");

    return arguments.getReference (0).toString();
}

int Integer (const nlohmann::json& object, const char* key, int minimum, int maximum)
{
    if (!object.is_object())
        throw std::invalid_argument ("the argument must be a JSON object");

    const auto found = object.find (key);

    if (found == object.end())
        throw std::invalid_argument (std::string ("\"") + key + "\" is missing");

    if (!found->is_number_integer())
        throw std::invalid_argument (std::string ("\"") + key + "\" must be an integer, but is "
                                     + found->type_name());

    // Compared as 64-bit values: an integer beyond 32 bits must not wrap into range.
    const auto value = found->is_number_unsigned() ? static_cast<std::int64_t> (std::min<std::uint64_t> (
                           found->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                                   : found->get<std::int64_t>();

    // Example: 4294967296 is 2^32 and would wrap to 0 as an int, but as a 64-bit value it exceeds
    // maximum and throws; an unsigned value beyond the int64 range is clamped first and throws the
    // same way.
    if (value < minimum || value > maximum)
        throw std::invalid_argument (std::string ("\"") + key + "\" is out of range: " + found->dump());

    return static_cast<int> (value);
}

// An indent of -1 gives compact output, and the false leaves non-ASCII characters as UTF-8 for
// fromUTF8 to read.
juce::var Text (const nlohmann::json& json)
{
    // Text read from files may hold invalid UTF-8: it is replaced, never thrown about.
    return juce::String::fromUTF8 (
        json.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}
} // namespace NativeArguments
