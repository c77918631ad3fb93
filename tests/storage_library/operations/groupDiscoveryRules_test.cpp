// The rules that split a logical drive's data drives into mirror groups and
// parity groups, from crafted mirror drive pair replies: pairs, triple
// mirrors, numbered groups, and the inconsistent or short replies that
// create no groups.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/discoverMirrorGroup.h"
#include "storage_library/operations/discoverParityGroup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Operations::DiscoverMirrorGroup;
using Operations::DiscoverParityGroup;
using Operations::MirrorDrivePairReply;
using Drives = std::vector<unsigned short>;

// Room for 512 drives.
DriveMap Map(const Drives& drives)
{
    DriveMap map(64);
    for (unsigned short d : drives) map.set(d);
    return map;
}

// entries[d] goes to bytes 2d..2d+1; `received` cuts the reply (0: whole).
std::vector<uint8_t> Reply(const std::map<unsigned short, uint16_t>& entries, size_t received = 0)
{
    std::vector<uint8_t> bytes(1536, 0);
    for (const auto& [drive, value] : entries) {
        bytes[2 * drive] = static_cast<uint8_t>(value & 0xFF);
        bytes[2 * drive + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (received != 0) bytes.resize(received);
    return bytes;
}

Drives ToVector(const Common::list<unsigned short>& list)
{
    return Drives(list.begin(), list.end());
}

struct MirrorCase {
    const char* name;
    const char* raid;
    Drives data;
    std::map<unsigned short, uint16_t> entries;
    size_t received;
    std::vector<Drives> groups;  // group 0 first
};

TEST(MirrorGroupRules, SplitsMirroredDrivesIntoTheirSides)
{
    // 291 drives spread over all 96 sets: 97 sets would be needed.
    Drives manyDrives;
    std::map<unsigned short, uint16_t> allSets;
    for (unsigned short d = 0; d < 291; ++d) {
        manyDrives.push_back(d);
        allSets[d] = d % 96;
    }
    const std::vector<MirrorCase> cases = {
        {"raid1", ATTR_VALUE_RAID_1, {4, 5}, {{4, 5}, {5, 4}}, 0, {{4}, {5}}},
        {"raid10", ATTR_VALUE_RAID_10, {0, 1, 2, 3}, {{0, 2}, {1, 3}, {2, 0}, {3, 1}}, 0, {{0, 1}, {2, 3}}},
        {"raid1qtx", ATTR_VALUE_RAID_1QTX, {0, 1, 2}, {}, 0, {{2}, {1}, {0}}},
        {"raid10qtx", ATTR_VALUE_RAID_10QTX, {0, 1, 2, 3, 4, 5},
         {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}, 0, {{4, 5}, {2, 3}, {0, 1}}},
        // Drives beyond 255 keep their 16-bit indexes.
        {"raid1 high", ATTR_VALUE_RAID_1, {300, 301}, {{300, 301}, {301, 300}}, 0, {{300}, {301}}},
        {"raid5 has none", ATTR_VALUE_RAID_5, {0, 1, 2}, {}, 0, {}},
        {"set 96", ATTR_VALUE_RAID_1QTX, {0, 1, 2}, {{0, 96}, {1, 96}, {2, 96}}, 0, {}},
        {"not a multiple of 3", ATTR_VALUE_RAID_1QTX, {0, 1, 2, 3}, {}, 0, {}},
        // Six drives, but set 0 holds four and set 1 two.
        {"short set", ATTR_VALUE_RAID_10QTX, {0, 1, 2, 3, 4, 5},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}}, 0, {}},
        // Drive 4's entry lies beyond the 9 bytes received.
        {"short reply", ATTR_VALUE_RAID_1, {4, 5}, {{4, 5}, {5, 4}}, 9, {}},
        {"empty reply", ATTR_VALUE_RAID_10QTX, {0, 1, 2}, {}, 1, {}},
        {"more sets than there are", ATTR_VALUE_RAID_10QTX, manyDrives, allSets, 0, {}},
    };
    for (const MirrorCase& c : cases) {
        const std::vector<uint8_t> bytes = Reply(c.entries, c.received);
        const MirrorDrivePairReply reply(bytes.data(), bytes.size());
        const DiscoverMirrorGroup::Groups groups = DiscoverMirrorGroup::groupsFor(c.raid, Map(c.data), reply);
        ASSERT_EQ(groups.size(), c.groups.size()) << c.name;
        for (size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(ToVector(groups[g]), c.groups[g]) << c.name << " " << g;
    }
}

struct ParityCase {
    const char* name;
    const char* raid;
    Drives data;
    std::map<unsigned short, uint16_t> entries;
    size_t received;
    std::map<unsigned char, Drives> groups;
};

TEST(ParityGroupRules, GroupsDrivesByNumberOrByMirrorPair)
{
    const std::vector<ParityCase> cases = {
        {"raid50", ATTR_VALUE_RAID_50, {0, 1, 2, 3, 4, 5},
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}}, 0, {{0, {0, 1, 2}}, {1, {3, 4, 5}}}},
        // Only the low byte numbers the group.
        {"raid60 low byte", ATTR_VALUE_RAID_60, {0, 1, 2, 3}, {{0, 0x100}, {1, 0x100}, {2, 0x101}, {3, 0x101}}, 0,
         {{0, {0, 1}}, {1, {2, 3}}}},
        {"raid10", ATTR_VALUE_RAID_10, {0, 1, 2, 3}, {{0, 2}, {1, 3}, {2, 0}, {3, 1}}, 0,
         {{0, {0, 2}}, {1, {1, 3}}}},
        // A partner outside the map is listed but cannot be taken out of it.
        {"raid10 partner outside", ATTR_VALUE_RAID_10, {0, 1}, {{0, 2000}, {1, 0}}, 0,
         {{0, {0, 2000}}, {1, {1, 0}}}},
        {"raid10qtx sets", ATTR_VALUE_RAID_10QTX, {0, 1, 2, 3, 4, 5},
         {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}, 0, {{0, {0, 2, 4}}, {1, {1, 3, 5}}}},
        {"skipped numbers", ATTR_VALUE_RAID_50, {0, 1, 2, 3}, {{0, 2}, {1, 0}, {2, 2}, {3, 0}}, 0,
         {{0, {1, 3}}, {2, {0, 2}}}},
        {"raid1 has none", ATTR_VALUE_RAID_1, {0, 1}, {{0, 1}, {1, 0}}, 0, {}},
        {"short reply", ATTR_VALUE_RAID_50, {0, 1, 2, 3}, {}, 7, {}},
    };
    for (const ParityCase& c : cases) {
        const std::vector<uint8_t> bytes = Reply(c.entries, c.received);
        const MirrorDrivePairReply reply(bytes.data(), bytes.size());
        const DiscoverParityGroup::Groups groups = DiscoverParityGroup::groupsFor(c.raid, Map(c.data), reply);
        std::map<unsigned char, Drives> got;
        for (auto it = groups.begin(); it != groups.end(); ++it) got[it->first] = ToVector(it->second);
        EXPECT_EQ(got, c.groups) << c.name;
    }
}

} // namespace
