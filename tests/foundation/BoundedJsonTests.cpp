/*
 * Checks ParseBoundedJson against nlohmann::json: input nested up to the given depth parses the
 * same as plain parsing, one level more throws out_of_range, objects count as levels just like
 * arrays, and malformed text still throws parse_error.
 */
#include "foundation/BoundedJson.h"

#include <gtest/gtest.h>

TEST (BoundedJson, AcceptsNestingUpToTheLimitAndRefusesOneLevelMore)
{
    const auto nested = [] (int levels)
    {
        return std::string (static_cast<size_t> (levels), '[')
               + std::string (static_cast<size_t> (levels), ']');
    };

    EXPECT_EQ (ParseBoundedJson (nested (4), 4), nlohmann::json::parse (nested (4)));
    EXPECT_THROW (ParseBoundedJson (nested (5), 4), nlohmann::json::out_of_range);
    EXPECT_THROW (ParseBoundedJson (R"({"a":{"b":[1]}})", 2), nlohmann::json::out_of_range);
    EXPECT_NO_THROW (ParseBoundedJson (R"({"a":{"b":1}})", 2));
    EXPECT_THROW (ParseBoundedJson ("[1,", 4), nlohmann::json::parse_error);
    EXPECT_THROW (ParseBoundedJson (std::string (1000000, '[')), nlohmann::json::out_of_range);
}
