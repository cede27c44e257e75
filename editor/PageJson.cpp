/*
 * Parses the page's JSON with a depth limit and converts values between nlohmann::json and
 * juce::var in both directions. ToVar and FromVar recurse through arrays and objects, and values
 * with no counterpart on the other side become null.
 */
#include "editor/PageJson.h"

#include <cmath>
#include <limits>

namespace PageJson
{
TooDeep::TooDeep()
    : std::runtime_error ("the message nests deeper than " + std::to_string (maxDepth) + " levels")
{
}

nlohmann::json Parse (std::string_view text)
{
    try
    {
        return ParseBoundedJson (text, maxDepth);
    }
    catch (const nlohmann::json::out_of_range&)
    {
        // The parser's out_of_range is reported as the depth limit; any other exception from the
        // parser passes through unchanged.
        throw TooDeep();
    }
}

juce::var ToVar (const nlohmann::json& json)
{
    switch (json.type())
    {
        case nlohmann::json::value_t::boolean:
            return json.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return static_cast<juce::int64> (json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
        {
            const auto value = json.get<std::uint64_t>();

            // Unsigned values that fit in int64 stay exact; larger ones become doubles and lose
            // precision, so 2^63 arrives as about 9.22e18.
            if (value <= static_cast<std::uint64_t> (std::numeric_limits<juce::int64>::max()))
                return static_cast<juce::int64> (value);

            return static_cast<double> (value);
        }
        case nlohmann::json::value_t::number_float:
            return json.get<double>();
        case nlohmann::json::value_t::string:
            return juce::String::fromUTF8 (json.get_ref<const std::string&>().c_str());
        case nlohmann::json::value_t::array:
        {
            juce::Array<juce::var> items;

            for (const auto& item : json)
                items.add (ToVar (item));

            return items;
        }
        case nlohmann::json::value_t::object:
        {
            // The reference-counted pointer keeps the object alive until the returned var holds
            // its own reference.
            auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

            for (const auto& [key, item] : json.items())
                object->setProperty (juce::Identifier (juce::String::fromUTF8 (key.c_str())), ToVar (item));

            return object.get();
        }
        // Null, and the kinds that JSON text cannot carry, become a void var.
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
    }

    return {};
}

nlohmann::json FromVar (const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool> (value);

    if (value.isInt() || value.isInt64())
        return static_cast<std::int64_t> (static_cast<juce::int64> (value));

    // JSON has no NaN or infinity, so a non-finite double becomes null instead of a number that
    // could not be written.
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? nlohmann::json (number) : nlohmann::json();
    }

    if (value.isString())
        return value.toString().toStdString();

    if (const auto* items = value.getArray())
    {
        auto array = nlohmann::json::array();

        for (const auto& item : *items)
            array.push_back (FromVar (item));

        return array;
    }

    // Property names become object keys; a var of any other kind, such as void or a method,
    // becomes null below.
    if (auto* object = value.getDynamicObject())
    {
        auto result = nlohmann::json::object();

        for (const auto& property : object->getProperties())
            result[property.name.toString().toStdString()] = FromVar (property.value);

        return result;
    }

    return nullptr;
}
} // namespace PageJson
