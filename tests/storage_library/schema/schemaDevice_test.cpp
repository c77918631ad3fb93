/*
 * Checks how joinIdFields merges numbers and texts into one id string. In these cases,
 * single-digit numbers and texts not starting with a digit are joined bare. A multi-digit number
 * or a digit-led text puts a dot between every field, so 1,12 and 11,2 stay distinct.
 */
#include "storage_library/schema/schemaDevice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Schema::joinIdFields;

TEST(UniqueIdJoin, SingleDigitPlacesKeepTheShortForm)
{
    EXPECT_EQ(joinIdFields({1u, 2u}), "12");
    EXPECT_EQ(joinIdFields({1u, 2u, "I"}), "12I");
    EXPECT_EQ(joinIdFields({0u, "noRemoteBoxIndex"}), "0noRemoteBoxIndex");
    EXPECT_EQ(joinIdFields({}), "");
    EXPECT_EQ(joinIdFields({""}), "");
}

TEST(UniqueIdJoin, PlacesThatWouldCollideGetSeparators)
{
    // Pairs that the joined digits alone cannot tell apart.
    struct Pair {
        std::string first;
        std::string second;
    } const pairs[] = {
        {joinIdFields({1u, 12u}), joinIdFields({11u, 2u})},
        {joinIdFields({1u, 2u, "1I"}), joinIdFields({12u, 1u, "I"})},
        {joinIdFields({3u, 12u}), joinIdFields({31u, 2u})},
    };
    for (const Pair& pair : pairs) {
        EXPECT_NE(pair.first, pair.second);
    }
    EXPECT_EQ(pairs[0].first, "1.12");
    EXPECT_EQ(pairs[0].second, "11.2");
    EXPECT_EQ(pairs[1].first, "1.2.1I");
    EXPECT_EQ(pairs[1].second, "12.1.I");
    EXPECT_EQ(joinIdFields({3u, "12"}), "3.12");
}

TEST(UniqueIdJoin, EveryBoxOnEveryBusHasItsOwnId)
{
    std::set<std::string> ids;
    // Covers 400 bus and box pairs with the same suffix; insert's second is false on a repeat, so
    // any duplicate id fails.
    for (unsigned bus = 0; bus < 20; ++bus) {
        for (unsigned box = 0; box < 20; ++box) {
            EXPECT_TRUE(ids.insert(joinIdFields({bus, box, "1I"})).second) << bus << " " << box;
        }
    }
}

} // namespace
