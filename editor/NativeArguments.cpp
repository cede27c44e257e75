#include "editor/NativeArguments.h"

#include "editor/PageJson.h"

#include <stdexcept>

namespace NativeArguments
{
nlohmann::json Json (const juce::Array<juce::var>& arguments)
{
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

juce::var Text (const nlohmann::json& json)
{
    // Text read from files may hold invalid UTF-8: it is replaced, never thrown about.
    return juce::String::fromUTF8 (
        json.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}
} // namespace NativeArguments
