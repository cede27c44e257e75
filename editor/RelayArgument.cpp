/*
 * Turns a native call's arguments into checked values. Json parses the first argument's text
 * through PageJson, and Integer takes one integer member from that object and bounds it. Each
 * failure throws Invalid with a message naming the key. WebBridge::Call passes that message back
 * to the page as the call's error.
 */
#include "editor/RelayArgument.h"

#include "editor/PageJson.h"

#include <algorithm>
#include <limits>

nlohmann::json RelayArgument::Json (const juce::Array<juce::var>& arguments)
{
    if (arguments.isEmpty() || !arguments.getReference (0).isString())
        throw Invalid ("the argument must be a string holding JSON text");

    return PageJson::Parse (arguments.getReference (0).toString().toStdString());
}

int RelayArgument::Integer (const nlohmann::json& object, const char* key, int minimum, int maximum)
{
    if (!object.is_object())
        throw Invalid ("the argument must be a JSON object");

    const auto found = object.find (key);

    if (found == object.end())
        throw Invalid (std::string ("\"") + key + "\" is missing");

    if (!found->is_number_integer())
        throw Invalid (std::string ("\"") + key + "\" must be an integer, but is " + found->type_name());

    // Compared as 64-bit values: an integer beyond 32 bits must not wrap into range.
    const auto value = found->is_number_unsigned() ? static_cast<std::int64_t> (std::min<std::uint64_t> (
                           found->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                                   : found->get<std::int64_t>();

    // For example, an unsigned 5000000000 arrives as that int64 value and fails a maximum of
    // 1000000. An unsigned value above int64's maximum is clamped to that maximum first, so it
    // still fails the upper bound.
    if (value < minimum || value > maximum)
        throw Invalid (std::string ("\"") + key + "\" is out of range: " + found->dump());

    // The range check above makes this narrowing exact.
    return static_cast<int> (value);
}
