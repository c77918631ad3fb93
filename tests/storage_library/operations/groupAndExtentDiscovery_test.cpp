// Mirror groups, parity groups and disk extents discovered by the library's
// re-enumeration: the built-in machine's mirrors, a controller with RAID 1,
// 5, 6, 10, 50, 60 and 10QTX logical drives, the operating system's
// partitions of logical drives as disk extents, and the filters.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/discoverDiskExtent.h"
#include "storage_library/operations/discoverMirrorGroup.h"
#include "storage_library/operations/discoverParityGroup.h"
#include "storage_library/schema/driveGroup.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/storageVolume.h"

#include <algorithm>
#include <map>

namespace attached_test {
namespace {

using Groups = std::map<std::string, std::string>;  // group number to its drive list

// The RAID attribute of the controller's levels (the logical-drive
// information reader publishes it; tests set it from the description).
const std::map<std::string, const char*> kRaid = {
    {"1", ATTR_VALUE_RAID_1},   {"5", ATTR_VALUE_RAID_5},   {"6", ATTR_VALUE_RAID_6},
    {"10", ATTR_VALUE_RAID_10}, {"50", ATTR_VALUE_RAID_50}, {"60", ATTR_VALUE_RAID_60},
    {"10qtx", ATTR_VALUE_RAID_10QTX},
};

// Fixture with helpers that give the controller's logical drives RAID levels and read back the
// groups that discovery attached under them.
class GroupAndExtentDiscovery : public AttachedDiscoveryMachine {
protected:
    // Sets each logical drive's RAID level from the description, then
    // enumerates again.
    static DevicePtr EnumerateWithLevels()
    {
        // The first pass creates the logical drive devices. Each one is matched to its description
        // node "ctrl0.ld<number>", and the node's raid text is turned into the RAID attribute;
        // kRaid.at throws on a level missing from the table. Drives with no node keep whatever
        // level they had.
        const DevicePtr controller = Controller(Enumerate());
        const auto& description = sim::Machine::Current().Storage().Description();
        for (const auto& [number, ld] : LogicalDrives(controller)) {
            const auto* node = description.Find("ctrl0.ld" + number);
            if (node != nullptr) ld->setAttribute(Core::AttributePair(ATTR_NAME_RAID, kRaid.at(node->raid)));
        }
        // Group discovery depends on the RAID attribute, so a second pass is needed for the levels
        // set above to take effect.
        Enumerate();
        return controller;
    }
    // Maps each group's number to its drives joined by commas, for example {"0", "5,6"}, in the
    // order GetDriveSet yields them. The type picks which number attribute is read: mirror group
    // number for mirror groups, parity group number otherwise. Two groups with the same number
    // would leave only the last one in the map.
    static Groups GroupsOf(const DevicePtr& ld, const char* type)
    {
        const bool mirror = std::string(type) == ATTR_VALUE_TYPE_MIRROR_GROUP;
        Groups out;
        for (const DevicePtr& g : Children(ld, type)) {
            const auto* members = dynamic_cast<const Schema::DriveGroupMembers*>(g.get());
            std::string drives;
            // A comma goes before every drive but the first, so a one-drive group reads "4".
            for (unsigned short d : members->GetDriveSet()) drives += (drives.empty() ? "" : ",") + std::to_string(d);
            out[g->getAttributeString(mirror ? ATTR_NAME_MIRROR_GROUP_NUMBER : ATTR_NAME_PARITY_GROUP_NUMBER)] = drives;
        }
        return out;
    }
};

// On the built-in machine, logical drive 0 mirrors drives 0 and 1, and logical drive 1 mirrors
// drives 2 and 3. Each side of a mirror becomes its own group, numbered 0 and 1, and a mirror gets
// no parity groups.
TEST_F(GroupAndExtentDiscovery, BuiltInMirrorsGetOneGroupPerSide)
{
    const DevicePtr controller = EnumerateWithLevels();
    const auto lds = LogicalDrives(controller);
    ASSERT_EQ(lds.size(), 2u);
    EXPECT_EQ(GroupsOf(lds.at("0"), ATTR_VALUE_TYPE_MIRROR_GROUP), (Groups{{"0", "0"}, {"1", "1"}}));
    EXPECT_EQ(GroupsOf(lds.at("1"), ATTR_VALUE_TYPE_MIRROR_GROUP), (Groups{{"0", "2"}, {"1", "3"}}));
    EXPECT_TRUE(GroupsOf(lds.at("1"), ATTR_VALUE_TYPE_PARITY_GROUP).empty());
    // A second pass keeps the same group objects.
    const DevicePtr first = Children(lds.at("0"), ATTR_VALUE_TYPE_MIRROR_GROUP).front();
    Enumerate();
    // The pointers are compared rather than the contents, so the test fails if re-enumeration
    // replaces the group with an equal new object.
    EXPECT_EQ(Children(lds.at("0"), ATTR_VALUE_TYPE_MIRROR_GROUP).front().get(), first.get());
}

// Fixture that adds one logical drive of each remaining RAID level to the built-in controller.
class EveryRaidLevel : public GroupAndExtentDiscovery {
protected:
    // The built-in controller with a logical drive of every level beside its
    // two mirrors; the added drives take the drive indexes from 5 on, in order
    // (d10 is 5).
    static void UseEveryRaidLevel()
    {
        nlohmann::json lds = nlohmann::json::array();
        const auto ld = [&](int n, const char* raid, nlohmann::json members) {
            lds.push_back({{"id", "ctrl0.ld" + std::to_string(n)}, {"raid", raid}, {"members", members}});
        };
        // Drives d10 to d13 take indexes 5 to 8, so this RAID 10 drive spans 5 to 8.
        ld(1, "10", Members(10, 13));
        ld(2, "5", Members(14, 16));
        ld(3, "6", Members(17, 20));
        // d14 to d26 become indexes 9 to 21: RAID 5 has 9 to 11, RAID 6 has 12 to 15 and RAID 50
        // has 16 to 21.
        ld(4, "50", Members(21, 26));
        ld(5, "60", Members(27, 34));
        // d27 to d34 (22 to 29) went to RAID 60 just above. d40 to d45 become indexes 35 to 40,
        // and d35 to d39 (30 to 34) belong to no logical drive.
        ld(6, "10qtx", Members(40, 45));
        UseController({{"drives", Drives(10, 45)}, {"logical_drives", lds}});
    }
    static void ExpectTheirGroups(const std::map<std::string, DevicePtr>& found)
    {
        ASSERT_EQ(found.size(), 7u);
        const auto mirror = [&](const char* n) { return GroupsOf(found.at(n), ATTR_VALUE_TYPE_MIRROR_GROUP); };
        const auto parity = [&](const char* n) { return GroupsOf(found.at(n), ATTR_VALUE_TYPE_PARITY_GROUP); };
        EXPECT_EQ(mirror("0"), (Groups{{"0", "0"}, {"1", "1"}}));
        EXPECT_TRUE(parity("0").empty());
        EXPECT_EQ(mirror("1"), (Groups{{"0", "5,6"}, {"1", "7,8"}}));
        // RAID 10 parity groups pair each drive with its mirror partner: 5 with 7 and 6 with 8.
        EXPECT_EQ(parity("1"), (Groups{{"0", "5,7"}, {"1", "6,8"}}));
        // Single-span RAID 5 and RAID 6 get neither kind of group.
        for (const char* n : {"2", "3"}) {
            EXPECT_TRUE(mirror(n).empty()) << n;
            EXPECT_TRUE(parity(n).empty()) << n;
        }
        EXPECT_TRUE(mirror("4").empty());
        // The six RAID 50 drives, 16 to 21, split into two parity groups of three.
        EXPECT_EQ(parity("4"), (Groups{{"0", "16,17,18"}, {"1", "19,20,21"}}));
        EXPECT_EQ(parity("5"), (Groups{{"0", "22,23,24,25"}, {"1", "26,27,28,29"}}));
        // Two mirror sets of three: each group holds one drive of each set.
        EXPECT_EQ(mirror("6"), (Groups{{"0", "39,40"}, {"1", "37,38"}, {"2", "35,36"}}));
        // The RAID 10QTX parity groups are the two mirror sets taken in drive order. The mirror
        // groups run in reverse, so group 0 holds the last pair.
        EXPECT_EQ(parity("6"), (Groups{{"0", "35,37,39"}, {"1", "36,38,40"}}));
    }
};

TEST_F(EveryRaidLevel, EachLevelGetsItsGroups)
{
    UseEveryRaidLevel();
    ExpectTheirGroups(LogicalDrives(EnumerateWithLevels()));
    // RAID 5 and 6 are never asked for their mirror pairs.
    size_t asked = 0;
    // Byte 6 equal to 0x5D picks out the recorded blocks this test counts as mirror pair requests.
    // Byte 1 holds the logical drive number, and drives 2 and 3 are the RAID 5 and RAID 6 ones.
    for (const auto& cdb : Bmic(0x26)) {
        if (cdb[6] != 0x5D) continue;
        ++asked;
        EXPECT_NE(cdb[1], 2) << "RAID 5";
        EXPECT_NE(cdb[1], 3) << "RAID 6";
    }
    // Requiring at least one request keeps the loop above from passing when nothing was recorded
    // at all.
    EXPECT_GT(asked, 0u);
}

// Uses a plain Enumerate, so the RAID levels come from the library's own reading rather than from
// EnumerateWithLevels. The test checks those levels and then the same groups.
TEST_F(EveryRaidLevel, AnOrdinaryPassReadsTheLevelsAndFindsTheGroups)
{
    UseEveryRaidLevel();
    const auto found = LogicalDrives(Controller(Enumerate()));
    std::map<std::string, std::string> levels;
    for (const auto& [number, ld] : found) levels[number] = ld->getAttributeString(ATTR_NAME_RAID);
    EXPECT_EQ(levels, (std::map<std::string, std::string>{{"0", ATTR_VALUE_RAID_1},
                                                          {"1", ATTR_VALUE_RAID_10},
                                                          {"2", ATTR_VALUE_RAID_5},
                                                          {"3", ATTR_VALUE_RAID_6},
                                                          {"4", ATTR_VALUE_RAID_50},
                                                          {"5", ATTR_VALUE_RAID_60},
                                                          {"6", ATTR_VALUE_RAID_10QTX}}));
    ExpectTheirGroups(found);
}

// A logical drive built on its own has no array above it. Both discoveries still report success
// and attach no children, even with RAID 10 set.
TEST_F(GroupAndExtentDiscovery, ALogicalDriveWithNoArrayAboveFindsNoGroups)
{
    Schema::LogicalDrive orphan(0, std::string());
    orphan.setAttribute(Core::AttributePair(ATTR_NAME_RAID, ATTR_VALUE_RAID_10));
    Operations::DiscoverMirrorGroup mirror;
    Operations::DiscoverParityGroup parity;
    EXPECT_TRUE(mirror.visit(orphan).isSuccess());
    EXPECT_TRUE(parity.visit(orphan).isSuccess());
    EXPECT_TRUE(orphan.ChildrenBegin() == orphan.ChildrenEnd());
}

// Partition offsets and lengths are given in bytes, and extents report 512-byte blocks. For
// example 1048576 / 512 = 2048, 104857600 / 512 = 204800, 209715200 / 512 = 409600, and the MBR
// length 2097152 / 512 = 4096.
TEST_F(GroupAndExtentDiscovery, PartitionsOfALogicalDriveBecomeExtentsOfItsVolume)
{
    UseController({{"logical_drives",
                    {{{"id", "ctrl0.ld0"},
                      {"partition_style", "gpt"},
                      {"partitions",
                       {{{"offset", 1048576}, {"length", 104857600},
                         {"type_guid", "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}"},
                         {"id_guid", "{11111111-2222-3333-4444-555555555555}"}, {"name", "EFI"}},
                        {{"offset", 105906176}, {"length", 0}},
                        {{"offset", 209715200}, {"length", 1073741824}, {"name", "Data"}}}}},
                     {{"id", "ctrl0.ld1"},
                      {"partition_style", "mbr"},
                      {"partitions", {{{"offset", 1048576}, {"length", 2097152}, {"mbr_type", 7}}}}}}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto volumes = Children(controller, ATTR_VALUE_TYPE_STORAGE_VOLUME);
    // Volumes with no extents are dropped below, so only the two partitioned drives count here.
    ASSERT_GE(volumes.size(), 2u);
    std::vector<std::vector<DevicePtr>> extents;
    for (const DevicePtr& v : volumes) {
        auto found = Children(v, ATTR_VALUE_TYPE_DISK_EXTENT);
        if (!found.empty()) extents.push_back(found);
    }
    ASSERT_EQ(extents.size(), 2u);
    // Sorting by count, largest first, puts the GPT drive's two extents before the MBR drive's
    // one.
    std::sort(extents.begin(), extents.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });

    // GPT: the zero-length partition is left out.
    ASSERT_EQ(extents[0].size(), 2u);
    const DevicePtr efi = extents[0][0];
    EXPECT_EQ(efi->getAttributeString(ATTR_NAME_DISK_EXTENT_OFFSET), "2048");
    EXPECT_EQ(efi->getAttributeString(ATTR_NAME_DISK_EXTENT_SIZE), "204800");
    EXPECT_EQ(efi->getAttributeString(ATTR_NAME_DISK_EXTENT_NAME), "EFI");
    EXPECT_FALSE(efi->getAttributeString(ATTR_NAME_DISK_EXTENT_GUID).empty());
    EXPECT_FALSE(efi->getAttributeString(ATTR_NAME_DISK_EXTENT_TYPE_GUID).empty());
    // The zero-length second partition is skipped, so index 1 is the third partition, "Data".
    EXPECT_EQ(extents[0][1]->getAttributeString(ATTR_NAME_DISK_EXTENT_OFFSET), "409600");

    // MBR: the identifiers are present and empty.
    ASSERT_EQ(extents[1].size(), 1u);
    const DevicePtr mbr = extents[1][0];
    // The GUID attributes exist on an MBR extent even though an MBR partition has no identifiers
    // to put in them.
    EXPECT_TRUE(mbr->hasAttribute(ATTR_NAME_DISK_EXTENT_GUID));
    EXPECT_TRUE(mbr->hasAttribute(ATTR_NAME_DISK_EXTENT_TYPE_GUID));
    EXPECT_EQ(mbr->getAttributeString(ATTR_NAME_DISK_EXTENT_GUID), "");
    EXPECT_EQ(mbr->getAttributeString(ATTR_NAME_DISK_EXTENT_SIZE), "4096");
}

// The OFA status is written straight onto the controller, and each filter reads it when called, so
// no re-enumeration is needed between cases.
TEST_F(GroupAndExtentDiscovery, FiltersKeepAwayOnlyWhileTheControllerActivatesFirmware)
{
    const DevicePtr controller = Controller(Enumerate());
    const auto volumes = Children(controller, ATTR_VALUE_TYPE_STORAGE_VOLUME);
    ASSERT_FALSE(volumes.empty());
    const DevicePtr ld = LogicalDrives(controller).at("0");
    const auto available = [](const Core::DeviceOperation& op, const DevicePtr& d) {
        return op.getFilter()->filter(d).isAvailable();
    };
    Operations::DiscoverDiskExtent extents;
    Operations::DiscoverParityGroup parity;
    Operations::DiscoverMirrorGroup mirror;
    // Only the flushing status makes disk extent and parity group discovery unavailable. Mirror
    // group discovery stays available in all three cases.
    const struct {
        const char* status;
        bool available;
    } cases[] = {{ATTR_VALUE_OFA_STATUS_NOT_RUNNING, true},
                 {ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true},
                 {ATTR_VALUE_OFA_STATUS_FLUSHING, false}};
    for (const auto& c : cases) {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.status));
        EXPECT_EQ(available(extents, volumes.front()), c.available) << c.status;
        EXPECT_EQ(available(parity, ld), c.available) << c.status;
        EXPECT_TRUE(available(mirror, ld)) << c.status;
    }
    // A volume with no array controller above it is never refused.
    DevicePtr alone(new Schema::StorageVolume("", "vol", "", ""));
    // This volume has no parent at all, so the filter finds no controller status to refuse it by.
    EXPECT_TRUE(available(extents, alone));
}

} // namespace
} // namespace attached_test
