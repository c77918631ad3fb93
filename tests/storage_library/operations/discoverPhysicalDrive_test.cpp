// Physical drive discovery: the drives of the logical drives, arrays and the
// drive-present map appear with their kinds, drive types, role flags and
// indexes, under the controller or under the cage of their box; the disks
// the controller keeps out of RAID; the classification rule as a table.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/discoverPhysicalDrive.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/transportAddress.h"

#include <map>
#include <set>

namespace attached_test {
namespace {

using Operations::ClassifyDrive;
using Operations::DriveRoles;

// Drive index -> the drive, over the whole tree below the controller.
std::map<uint16_t, DevicePtr> Drives(const DevicePtr& controller)
{
    std::map<uint16_t, DevicePtr> out;
    for (const DevicePtr& d : Below(controller, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        // Keyed by drive index, so a later drive with the same index would replace an earlier one
        // in the map. The reference dynamic_cast throws std::bad_cast if Below ever returns a
        // device that is not a PhysicalDrive.
        out[dynamic_cast<Schema::PhysicalDrive&>(*d).GetDriveIndex()] = d;
    }
    return out;
}

// The drives directly under the controller (not in a cage), by index.
std::map<uint16_t, DevicePtr> DirectDrives(const DevicePtr& controller)
{
    // Only direct children are seen here, so a drive that discovery placed under a cage is missing
    // from this map even though Drives still finds it.
    std::map<uint16_t, DevicePtr> out;
    for (const DevicePtr& d : Children(controller, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        out[dynamic_cast<Schema::PhysicalDrive&>(*d).GetDriveIndex()] = d;
    }
    return out;
}

// The kind number compared against the expected tables below; each test pairs it with a drive
// type, for example kind 0 with data and kind 7 with unsupported-for-RAID.
int32_t Kind(const DevicePtr& drive)
{
    return dynamic_cast<Schema::PhysicalDrive&>(*drive).GetDriveKind();
}

using PhysicalDriveDiscovery = AttachedDiscoveryMachine;

// Builds one drive entry for the UseController overlay. Extra keys in more are kept, while id and
// model always overwrite any given. For example, Direct("ctrl0.d12", {{"non_raid", true}}) gives
// {"non_raid": true, "id": "ctrl0.d12", "model": "TOVRIN600SAS"}.
nlohmann::json Direct(const std::string& id, nlohmann::json more = nlohmann::json::object())
{
    more["id"] = id;
    more["model"] = "TOVRIN600SAS";
    return more;
}

TEST_F(PhysicalDriveDiscovery, BuiltInDrivesSitInTheCagesOfTheirBoxes)
{
    // Runs on the built-in machine with no overlay, so the drives and cages come from its default
    // description.
    const DevicePtr controller = Controller(Enumerate());
    const auto drives = Drives(controller);
    // Every drive of the built-in machine is in a box: it appears under the
    // cage of its box, and not at all while no cage stands for the box.
    std::map<uint16_t, DevicePtr> caged;
    // Gathers, by index, the drives found one level under each cage anywhere below the controller.
    for (const DevicePtr& cage : Below(controller, ATTR_VALUE_TYPE_DRIVE_CAGE)) {
        for (const DevicePtr& d : Children(cage, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
            caged[dynamic_cast<Schema::PhysicalDrive&>(*d).GetDriveIndex()] = d;
        }
    }
    // The caged drives are a subset of all drives and both maps are keyed by index, so equal sizes
    // mean every discovered drive index sits in some cage.
    EXPECT_EQ(drives.size(), caged.size());
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_PHYSICAL_DRIVE).empty());
    for (const auto& [index, drive] : caged) {
        // The unique id stays tied to the controller, not the cage. For example, drive 3 gets
        // "<controller id>,PD:3".
        EXPECT_EQ(drive->GetUniqueId(), controller->GetUniqueId() + ",PD:" + std::to_string(index));
        // On this machine only drives 0 to 3 are expected to be data drives; every higher index is
        // expected to be unassigned.
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_DRIVE_TYPE),
                  index < 4 ? ATTR_VALUE_DRIVE_TYPE_DATA : ATTR_VALUE_DRIVE_TYPE_UNASSIGNED);
    }
}

// The built-in controller's two boxes, one cage each (on ports 1I and 2I):
// each cage holds the drives of its own box, each drive under the address
// the controller reported for its number.
TEST_F(PhysicalDriveDiscovery, EachCageHoldsTheDrivesOfItsOwnBoxUnderTheirOwnAddresses)
{
    const DevicePtr controller = Controller(Enumerate());
    // The cage's port -> drive index -> the number and type its address names.
    std::map<std::string, std::map<uint16_t, std::pair<std::string, std::string>>> byPort;
    // insert returns false in .second when the own id is already present, so the expectation fails
    // on any own id shared by two drives, even across cages.
    std::set<std::string> ownIds;
    for (const DevicePtr& cage : Below(controller, ATTR_VALUE_TYPE_DRIVE_CAGE)) {
        const std::string port = cage->getAttributeString(ATTR_NAME_PORT);
        for (const DevicePtr& d : Children(cage, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
            auto& drive = dynamic_cast<Schema::PhysicalDrive&>(*d);
            Core::SysMod::TransportAddress fields;
            Core::SysMod::ParseTransportAddress(drive.getAddress(), fields);
            // Records the number parsed from the address rather than GetDriveIndex, so the final
            // comparison also checks that each drive's address names its own index.
            byPort[port][drive.GetDriveIndex()] = {fields[Core::SysMod::TA_DEVICE_INDEX],
                                                 fields[Core::SysMod::TA_DEVICE_TYPE]};
            EXPECT_TRUE(ownIds.insert(fields[Core::SysMod::TA_OWN_ID]).second) << fields[Core::SysMod::TA_OWN_ID];
        }
    }
    const std::pair<std::string, std::string> d0{"0", "PHYSICAL_DRIVE"}, d1{"1", "PHYSICAL_DRIVE"},
        d2{"2", "PHYSICAL_DRIVE"}, d3{"3", "PHYSICAL_DRIVE"}, d4{"4", "PHYSICAL_DRIVE"};
    // Compares the whole map, so an extra cage, a missing drive or a drive in the wrong cage
    // fails. Port 1I must hold drives 0 to 3 and 2I only drive 4.
    EXPECT_EQ(byPort, (std::map<std::string, std::map<uint16_t, std::pair<std::string, std::string>>>{
                          {"1I", {{0, d0}, {1, d1}, {2, d2}, {3, d3}}}, {"2I", {{4, d4}}}}));
}

TEST_F(PhysicalDriveDiscovery, DirectDrivesWithTheirKindsRolesAndIndexes)
{
    // d5 and d6 are ld0 members and d8 and d9 its spares, with only d9 active. d7 is ld1's member,
    // and d10 is only in ld1's original members. d11 is in no logical drive, and d12 is marked
    // non_raid.
    UseController({{"drives",
                    {Direct("ctrl0.d5"), Direct("ctrl0.d6"), Direct("ctrl0.d7"), Direct("ctrl0.d8"),
                     Direct("ctrl0.d9"), Direct("ctrl0.d10"), Direct("ctrl0.d11"),
                     Direct("ctrl0.d12", {{"non_raid", true}})}},
                   {"logical_drives",
                    {{{"id", "ctrl0.ld0"}, {"members", {"ctrl0.d5", "ctrl0.d6"}}, {"spares", {"ctrl0.d8", "ctrl0.d9"}},
                      {"active_spares", {"ctrl0.d9"}}},
                     {{"id", "ctrl0.ld1"}, {"members", {"ctrl0.d7"}}, {"original_members", {"ctrl0.d7", "ctrl0.d10"}}}}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto drives = DirectDrives(controller);
    // A row with a null roleName checks no role attribute, only kind, drive type, number and
    // parent.
    struct Expected {
        uint16_t index;
        int32_t kind;
        const char* driveType;
        const char* roleName;
        const char* roleValue;
    };
    // Seven of the eight drives are checked. d6 is a plain member like d5, so its row would repeat
    // d5's.
    const Expected expected[] = {
        {5, 0, ATTR_VALUE_DRIVE_TYPE_DATA, nullptr, nullptr},
        {7, 0, ATTR_VALUE_DRIVE_TYPE_DATA, nullptr, nullptr},
        {8, 1, ATTR_VALUE_DRIVE_TYPE_SPARE, ATTR_NAME_IS_ACTIVE_SPARE, ATTR_VALUE_IS_ACTIVE_SPARE_FALSE},
        {9, 1, ATTR_VALUE_DRIVE_TYPE_SPARE, ATTR_NAME_IS_ACTIVE_SPARE, ATTR_VALUE_IS_ACTIVE_SPARE_TRUE},
        {10, 0, ATTR_VALUE_DRIVE_TYPE_DATA, ATTR_NAME_TRANSIENT_DATA_DRIVE, ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE},
        {11, 2, ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, nullptr, nullptr},
        {12, 7, ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID, nullptr, nullptr},
    };
    // All eight overlay drives must be direct children, because without cages in the overlay none
    // of them is moved under a cage.
    ASSERT_EQ(drives.size(), 8u);
    for (const Expected& e : expected) {
        const DevicePtr& drive = drives.at(e.index);
        EXPECT_EQ(Kind(drive), e.kind) << e.index;
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_DRIVE_TYPE), e.driveType) << e.index;
        // The device number attribute is the decimal drive index, for example "12" for d12.
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_DEVICE_NUMBER), std::to_string(e.index));
        EXPECT_EQ(drive->GetParent().get(), controller.get());
        if (e.roleName != nullptr) {
            EXPECT_EQ(drive->getAttributeString(e.roleName), e.roleValue) << e.index;
        }
        // Only the row for drive 10 names the transient flag, so every other drive must not carry
        // that attribute at all.
        EXPECT_FALSE(e.roleName != ATTR_NAME_TRANSIENT_DATA_DRIVE && drive->hasAttribute(ATTR_NAME_TRANSIENT_DATA_DRIVE));
    }
    // The controller reports the drives by their LUN addresses.
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(drives.at(5).get());
    ASSERT_NE(scsi, nullptr);
    // The address must contain "CISS:", the form the controller reports drives in.
    EXPECT_NE(scsi->getAddress().find("CISS:"), std::string::npos);
    // A second pass keeps the same objects.
    const DevicePtr first = drives.at(5);
    // Re-enumerates the same machine. Pointer equality below shows the existing device object is
    // reused rather than replaced.
    Enumerate();
    EXPECT_EQ(Drives(controller).at(5).get(), first.get());
}

TEST_F(PhysicalDriveDiscovery, DrivesOfAnArrayWithoutLogicalDrives)
{
    // Two drives and no logical drives, so only the hand-built array below gives them roles.
    UseController({{"drives", {Direct("ctrl0.d5"), Direct("ctrl0.d6")}}});
    const DevicePtr controller = Controller(Enumerate());
    // Drive 5 goes in the map passed as data and drive 6 in the map passed as spares. The other
    // maps stay empty, so no drive is an active spare.
    PhysicalDriveMap data;
    data.set(5);
    PhysicalDriveMap spares;
    spares.set(6);
    controller->AddDevice(Core::DevicePtr(new Schema::Array(7, LogicalDriveMap(), data, PhysicalDriveMap(), spares,
                                                            PhysicalDriveMap(), PhysicalDriveMap(), {}, 0, 0)));
    // Visiting the controller directly runs physical drive discovery once over the tree that now
    // contains the added array.
    Operations::DiscoverPhysicalDrive operation;
    EXPECT_TRUE(operation.visit(*controller).isSuccess());
    const auto drives = Drives(controller);
    // Array-only membership gives kinds 5 and 6, not the 0 and 1 of logical-drive membership, yet
    // the drive types are still data and spare.
    EXPECT_EQ(Kind(drives.at(5)), 5);
    EXPECT_EQ(drives.at(5)->getAttributeString(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_DATA);
    EXPECT_EQ(Kind(drives.at(6)), 6);
    EXPECT_EQ(drives.at(6)->getAttributeString(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_SPARE);
    EXPECT_EQ(drives.at(6)->getAttributeString(ATTR_NAME_IS_ACTIVE_SPARE), ATTR_VALUE_IS_ACTIVE_SPARE_FALSE);
}

TEST_F(PhysicalDriveDiscovery, ACageHoldsTheDrivesOfItsMap)
{
    UseController({{"drives", {Direct("ctrl0.d5"), Direct("ctrl0.d6")}}});
    const DevicePtr controller = Controller(Enumerate());
    // Only bay 6 is set, so drive 5 must stay out of this cage.
    PhysicalDriveMap bays;
    bays.set(6);
    Core::DevicePtr cage(new Schema::DriveCage(3, 0, "1I", bays));
    controller->AddDevice(cage);
    Operations::DiscoverPhysicalDrive operation;
    // Only the cage is visited here. The drive is expected under it because its bit is set in the
    // cage's map.
    EXPECT_TRUE(operation.visit(*cage).isSuccess());
    const auto inCage = Children(cage, ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    ASSERT_EQ(inCage.size(), 1u);
    EXPECT_EQ(inCage[0]->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "6");
    // The drive keeps its identifier under the cage.
    EXPECT_EQ(inCage[0]->GetUniqueId(), controller->GetUniqueId() + ",PD:6");
}

// The controller reports room for 256 drives, and its only drive is numbered 200.
TEST_F(PhysicalDriveDiscovery, AboveOneHundredTwentyEightDrivesEveryIndexIsWalked)
{
    UseController({{"info", {{"max_physical_drives", 256}}},
                   {"drives", {{{"id", "ctrl0.d200"}, {"model", "TOVRIN600SAS"}, {"number", 200}}}}});
    const auto drives = DirectDrives(Controller(Enumerate()));
    ASSERT_EQ(drives.size(), 1u);
    // Drive 200 is found only if discovery walks indexes up to the reported maximum and not just
    // the first 128.
    ASSERT_TRUE(drives.count(200));
    // The drive is in no logical drive or array, so it is unassigned.
    EXPECT_EQ(drives.at(200)->getAttributeString(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_UNASSIGNED);
}

TEST_F(PhysicalDriveDiscovery, AFailedLogicalDriveCommandCreatesNoDrive)
{
    // Installs a fault for ctrl0 on the command given in the entry.
    Use({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x50}, {"error", 1117}, {"count", 0}}}}});
    // With that command failing, the whole discovery yields no drive, not a partial set.
    EXPECT_TRUE(Drives(Controller(Enumerate())).empty());
}

TEST(DriveClassification, FirstMatchWins)
{
    // Inputs to ClassifyDrive (six role flags, the HBA flag, the pending flag) and the kind and
    // optional role attribute it must return.
    struct Case {
        DriveRoles roles;
        bool inHba;
        bool pending;
        int32_t kind;
        const char* roleName;
        const char* roleValue;
    };
    // Rows are chosen so that an earlier rule must win. Row one sets flags 1, 4 and 6 but gives
    // kind 0 with no role, so flag 1 outranks the spare flags. Flag 3 adds the transient role to
    // kind 0, with flag 1 or with inHba. Flags 4 and 6 give kind 1, an active spare. Flags 4 and 5
    // give kind 6, and flags 2 and 5 give kind 5. With no flags, inHba plus pending gives kind 3
    // and pending alone gives kind 4.
    const Case cases[] = {
        {{true, false, false, true, false, true}, false, false, 0, nullptr, nullptr},
        {{false, true, false, false, true, false}, false, false, 5, nullptr, nullptr},
        {{true, false, true, false, false, false}, false, false, 0, ATTR_NAME_TRANSIENT_DATA_DRIVE,
         ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE},
        {{false, false, true, false, false, false}, true, false, 0, ATTR_NAME_TRANSIENT_DATA_DRIVE,
         ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE},
        {{false, false, false, true, false, true}, false, false, 1, ATTR_NAME_IS_ACTIVE_SPARE,
         ATTR_VALUE_IS_ACTIVE_SPARE_TRUE},
        {{false, false, false, true, true, false}, false, false, 6, ATTR_NAME_IS_ACTIVE_SPARE,
         ATTR_VALUE_IS_ACTIVE_SPARE_FALSE},
        // An active spare in no spare map is classified by the other maps.
        {{false, false, false, false, false, true}, false, false, 2, nullptr, nullptr},
        {{false, false, false, false, false, false}, true, true, 3, nullptr, nullptr},
        {{false, false, false, false, false, false}, false, true, 4, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto out = ClassifyDrive(c.roles, c.inHba, c.pending);
        EXPECT_EQ(out.kind, c.kind);
        // Maps null to "" on both sides, so a row expecting no role matches a result whose role
        // pointer is null.
        EXPECT_STREQ(out.roleName == nullptr ? "" : out.roleName, c.roleName == nullptr ? "" : c.roleName);
        EXPECT_STREQ(out.roleValue == nullptr ? "" : out.roleValue, c.roleValue == nullptr ? "" : c.roleValue);
    }
}

} // namespace
} // namespace attached_test
