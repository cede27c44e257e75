/*
 * Builds a parser callback that throws once a container would open past the depth limit, and hands
 * it to both parse overloads, so string and stream input are cut off while parsing.
 */
#include "foundation/BoundedJson.h"

#include <string>

namespace
{
using json = nlohmann::json;

json::parser_callback_t DepthLimit (int maximumDepth)
{
    // With a limit of 64, the 65th nested bracket opens at depth 64 and throws.
    return [maximumDepth] (int depth, json::parse_event_t event, json&)
    {
        // `depth` is that of the container being opened: 0 for the outermost one.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= maximumDepth)
            throw json::out_of_range::create (
                406, "JSON nested deeper than " + std::to_string (maximumDepth) + " levels", nullptr);

        return true;
    };
}
} // namespace

nlohmann::json ParseBoundedJson (std::string_view text, int maximumDepth)
{
    return json::parse (text.begin(), text.end(), DepthLimit (maximumDepth));
}

nlohmann::json ParseBoundedJson (std::istream& stream, int maximumDepth)
{
    return json::parse (stream, DepthLimit (maximumDepth));
}
