#pragma once

#include <optional>
#include <string>

/** One audio file per source position, named relative to the IR's folder. */
struct PositionMap
{
    std::optional<std::string> centre;
    std::optional<std::string> left;
    std::optional<std::string> right;

    bool operator== (const PositionMap& other) const
    {
        return centre == other.centre && left == other.left && right == other.right;
    }
    bool operator!= (const PositionMap& other) const { return !(*this == other); }
};
