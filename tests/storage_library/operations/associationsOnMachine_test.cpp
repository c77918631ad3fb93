// The associations after the library's re-enumeration of simulated machines:
// unassigned, data, spare and active spare drives, mirror groups, ports and
// enclosures on the built-in controller and on RAID and mixed-mode
// variants; volumes of host bus adapters; and no link left to a device once
// it is gone.
#include "associationMembers.h"
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/associationPortDevice.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/physicalDrive.h"

#include <functional>
#include <map>

namespace attached_test {
namespace {

using association_test::Ids;
using association_test::Members;

// Every device of the tree, depth first.
std::vector<DevicePtr> All(const DevicePtr& root)
{
    std::vector<DevicePtr> out;
    std::function<void(const DevicePtr&)> walk = [&](const DevicePtr& d) {
        out.push_back(d);
        for (auto it = d->ChildrenBegin(); it != d->ChildrenEnd(); ++it) walk(*it);
    };
    walk(root);
    return out;
}

class AssociationsOnMachine : public AttachedDiscoveryMachine {
protected:
    // The controller's physical drives by drive index.
    static std::map<uint16_t, DevicePtr> Drives(const DevicePtr& controller)
    {
        std::map<uint16_t, DevicePtr> out;
        for (const DevicePtr& d : Below(controller, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
            out[dynamic_cast<Schema::PhysicalDrive&>(*d).GetDriveIndex()] = d;
        }
        return out;
    }
    static std::vector<DevicePtr> Pick(const std::map<uint16_t, DevicePtr>& drives, std::vector<uint16_t> indexes)
    {
        std::vector<DevicePtr> out;
        for (uint16_t i : indexes) out.push_back(drives.at(i));
        return out;
    }
    static DevicePtr PortNamed(const DevicePtr& controller, const char* name)
    {
        for (const DevicePtr& p : Children(controller, ATTR_VALUE_TYPE_PORT)) {
            if (p->getAttributeString(ATTR_NAME_PORT_NAME) == name) return p;
        }
        return DevicePtr();
    }
    // The array whose data map holds the drive.
    static DevicePtr ArrayOf(const DevicePtr& controller, uint16_t drive)
    {
        for (const DevicePtr& a : Children(controller, ATTR_VALUE_TYPE_ARRAY)) {
            if (dynamic_cast<Schema::Array&>(*a).GetDataDriveMap().isSet(drive)) return a;
        }
        return DevicePtr();
    }
};

TEST_F(AssociationsOnMachine, BuiltInControllerDrivesArraysGroupsPortsAndEnclosures)
{
    DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    // Mirror groups need the logical drives' RAID level (published by the
    // logical-drive information read): give it and enumerate again.
    for (const DevicePtr& ld : Below(controller, ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        ld->setAttribute(Core::AttributePair(ATTR_NAME_RAID, ATTR_VALUE_RAID_1));
    }
    controller = Controller(Enumerate());
    const auto drives = Drives(controller);
    ASSERT_EQ(drives.size(), 5u);

    EXPECT_EQ(Members(controller, ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE), Ids(Pick(drives, {4})));
    EXPECT_FALSE(drives.at(0)->HasAssociation(ASSOCIATION_UNASSIGNED_PHYSICAL_DRIVE));

    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    const std::vector<std::vector<uint16_t>> members = {{0, 1}, {2, 3}};
    for (const auto& pair : members) {
        const DevicePtr array = ArrayOf(controller, pair.front());
        ASSERT_TRUE(array);
        EXPECT_EQ(Members(array, ASSOCIATION_DATA_DRIVE), Ids(Pick(drives, pair)));
        EXPECT_FALSE(array->HasAssociation(ASSOCIATION_SPARE_DRIVE));
        for (uint16_t d : pair) {
            // Groups link one way: a drive's data association names its array only.
            EXPECT_EQ(Members(drives.at(d), ASSOCIATION_DATA_DRIVE), Ids({array})) << d;
        }
        const auto groups = Below(array, ATTR_VALUE_TYPE_MIRROR_GROUP);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(Members(groups[0], ASSOCIATION_DATA_DRIVE), Ids(Pick(drives, {pair[0]})));
        EXPECT_EQ(Members(groups[1], ASSOCIATION_DATA_DRIVE), Ids(Pick(drives, {pair[1]})));
    }
    EXPECT_FALSE(drives.at(4)->HasAssociation(ASSOCIATION_DATA_DRIVE));

    // Box 1 hangs off port 1I, box 2 off port 2I.
    const DevicePtr port1 = PortNamed(controller, "1I");
    const DevicePtr port2 = PortNamed(controller, "2I");
    ASSERT_TRUE(port1 && port2);
    EXPECT_EQ(Members(port1, ASSOCIATION_PORT_DEVICE), Ids(Pick(drives, {0, 1, 2, 3})));
    EXPECT_EQ(Members(port2, ASSOCIATION_PORT_DEVICE), Ids(Pick(drives, {4})));
    EXPECT_EQ(Members(drives.at(4), ASSOCIATION_PORT_DEVICE), Ids({port2}));
    const auto enclosures = Children(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    ASSERT_EQ(enclosures.size(), 2u);
    std::map<std::string, DevicePtr> byPort;
    for (const DevicePtr& e : enclosures) {
        const auto ports = Members(e, ASSOCIATION_STORAGE_ENCLOSURE_PORT);
        ASSERT_EQ(ports.size(), 1u);
        byPort[ports.front()] = e;
    }
    ASSERT_EQ(byPort.size(), 2u);
    EXPECT_EQ(Members(port1, ASSOCIATION_STORAGE_ENCLOSURE_PORT), Ids({byPort.at(port1->GetUniqueId())}));
    EXPECT_EQ(Members(port2, ASSOCIATION_STORAGE_ENCLOSURE_PORT), Ids({byPort.at(port2->GetUniqueId())}));

    // No spare stands in for anything: the drive-to-drive operation is refused.
    EXPECT_TRUE(drives.at(0)->IsOperationUnavailable(OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE));
}

TEST_F(AssociationsOnMachine, SparesAndActiveSparesInBothDriveMapForms)
{
    for (const uint16_t maxDrives : {uint16_t(128), uint16_t(256)}) {
        SetUp();
        nlohmann::json drives = nlohmann::json::array();
        for (int n = 5; n <= 10; ++n) drives.push_back({{"id", "ctrl0.d" + std::to_string(n)}, {"model", "TOVRIN600SAS"}});
        UseController({{"info", {{"max_physical_drives", maxDrives}}},
                       {"drives", drives},
                       {"logical_drives",
                        {{{"id", "ctrl0.ld2"},
                          {"raid", "5"},
                          {"members", {"ctrl0.d5", "ctrl0.d6", "ctrl0.d7"}},
                          {"spares", {"ctrl0.d8", "ctrl0.d9", "ctrl0.d10"}},
                          {"active_spares", {"ctrl0.d9", "ctrl0.d10"}},
                          {"failed", {"ctrl0.d7", "ctrl0.d5"}}}}}});
        const DevicePtr controller = Controller(Enumerate());
        ASSERT_TRUE(controller) << maxDrives;
        // The added drives take the indexes from 5 on: d5 is 5.
        const auto byIndex = Drives(controller);
        ASSERT_EQ(byIndex.size(), 11u) << maxDrives;
        const DevicePtr array = ArrayOf(controller, 5);
        ASSERT_TRUE(array);
        EXPECT_EQ(Members(array, ASSOCIATION_SPARE_DRIVE), Ids(Pick(byIndex, {8, 9, 10}))) << maxDrives;
        EXPECT_EQ(Members(byIndex.at(8), ASSOCIATION_SPARE_DRIVE), Ids({array}));
        // d9 stands in for d7, d10 for d5; d8 waits.
        EXPECT_EQ(Members(byIndex.at(9), ASSOCIATION_ACTIVE_SPARE), Ids(Pick(byIndex, {7}))) << maxDrives;
        EXPECT_EQ(Members(byIndex.at(7), ASSOCIATION_ACTIVE_SPARE), Ids(Pick(byIndex, {9}))) << maxDrives;
        EXPECT_EQ(Members(byIndex.at(10), ASSOCIATION_ACTIVE_SPARE), Ids(Pick(byIndex, {5}))) << maxDrives;
        EXPECT_EQ(Members(byIndex.at(5), ASSOCIATION_ACTIVE_SPARE), Ids(Pick(byIndex, {10}))) << maxDrives;
        EXPECT_FALSE(byIndex.at(8)->HasAssociation(ASSOCIATION_ACTIVE_SPARE));
        EXPECT_FALSE(byIndex.at(6)->HasAssociation(ASSOCIATION_ACTIVE_SPARE));
        TearDown();
    }
}

TEST_F(AssociationsOnMachine, MixedModeMatchesDrivesByTheirPathsConnectionNumbers)
{
    UseController({{"info", {{"extended_flags2", 1u << 12}}},
                   {"boxes", {{{"id", "ctrl0.box2"}, {"paths", {{{"port", "1I"}}, {{"port", "2I"}}}}}}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->getAttributeString(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED),
              ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE);
    const auto drives = Drives(controller);
    const DevicePtr port1 = PortNamed(controller, "1I");
    const DevicePtr port2 = PortNamed(controller, "2I");
    ASSERT_TRUE(port1 && port2);
    // Drive 4 is reached through both ports of its two-path box.
    EXPECT_EQ(Members(port1, ASSOCIATION_PORT_DEVICE), Ids(Pick(drives, {0, 1, 2, 3, 4})));
    EXPECT_EQ(Members(port2, ASSOCIATION_PORT_DEVICE), Ids(Pick(drives, {4})));
    EXPECT_EQ(Members(drives.at(4), ASSOCIATION_PORT_DEVICE), Ids({port1, port2}));

    // Port 1I has connection number 0. A drive whose identify command fails
    // (no drive at the index) is reached through no port; drive numbers are
    // 16 bits wide (256 is not drive 0); a connection number held as text
    // counts as 0.
    Operations::PortDevicePredicate predicate(ASSOCIATION_PORT_DEVICE, 3, controller);
    const auto drive = [](const char* number) {
        DevicePtr d(new Schema::PhysicalDrive("", 0, 0));
        d->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, number));
        return d;
    };
    EXPECT_TRUE(predicate.test(port1, drive("0")));
    EXPECT_FALSE(predicate.test(port1, drive("77")));
    EXPECT_FALSE(predicate.test(port1, drive("256")));
    EXPECT_FALSE(predicate.test(port2, drive("0")));
    port2->setAttribute(Core::AttributePair(ATTR_NAME_PORT_CONNECTION_NUMBER, "1"));
    EXPECT_TRUE(predicate.test(port2, drive("0")));
    port1->setAttribute(Core::AttributePair(ATTR_NAME_PORT_CONNECTION_NUMBER, static_cast<unsigned char>(1)));
    EXPECT_FALSE(predicate.test(port1, drive("0")));
    EXPECT_TRUE(predicate.test(port1, drive("4")));
}

TEST_F(AssociationsOnMachine, AGoneDriveLeavesNoLinkBehind)
{
    UseController({{"drives", {{{"id", "ctrl0.d5"}, {"model", "TOVRIN600SAS"}}, {{"id", "ctrl0.d6"}, {"model", "TOVRIN600SAS"}}}},
                   {"logical_drives",
                    {{{"id", "ctrl0.ld2"},
                      {"raid", "1"},
                      {"members", {"ctrl0.d5", "ctrl0.d6"}},
                      {"spares", {"ctrl0.d4"}},
                      {"active_spares", {"ctrl0.d4"}},
                      {"failed", {"ctrl0.d6"}}}}}});
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Controller(root);
    ASSERT_TRUE(controller);
    const DevicePtr gone = Drives(controller).at(4);
    ASSERT_FALSE(Members(gone, ASSOCIATION_ACTIVE_SPARE).empty());
    ASSERT_FALSE(Members(gone, ASSOCIATION_PORT_DEVICE).empty());

    UseController({{"boxes", {{{"id", "ctrl0.box2"}, {"drives", {{{"id", "ctrl0.d4"}, {"remove", true}}}}}}},
                   {"drives", {{{"id", "ctrl0.d5"}, {"model", "TOVRIN600SAS"}}, {{"id", "ctrl0.d6"}, {"model", "TOVRIN600SAS"}}}},
                   {"logical_drives",
                    {{{"id", "ctrl0.ld2"}, {"raid", "1"}, {"members", {"ctrl0.d5", "ctrl0.d6"}}}}}});
    Enumerate();
    for (const auto& [index, drive] : Drives(controller)) ASSERT_NE(drive.get(), gone.get()) << index;
    size_t links = 0;
    for (const DevicePtr& d : All(root)) {
        for (auto a = d->AssociationsBegin(); a != d->AssociationsEnd(); ++a) {
            for (auto m = (*a)->devicesBegin(); m != (*a)->devicesEnd(); ++m) {
                EXPECT_NE(m->get(), gone.get()) << d->GetUniqueId() << " " << (*a)->getName();
                ++links;
            }
        }
    }
    EXPECT_GT(links, 0u);
    EXPECT_EQ(gone->AssociationsBegin(), gone->AssociationsEnd());
}

class VolumeAssociations : public AssociationsOnMachine {
protected:
    void SetUp() override
    {
        AssociationsOnMachine::SetUp();
        sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/disks_and_volumes.json");
    }
    void TearDown() override
    {
        sim::Machine::UseDefault();
        AssociationsOnMachine::TearDown();
    }
};

TEST_F(VolumeAssociations, VolumesLinkTheDevicesThatCarryThem)
{
    const DevicePtr root = Enumerate();
    const auto& description = sim::Machine::Current().Storage().Description();
    // Behind host bus adapters: the drive of the volume's disk, both ways,
    // by model and serial number or else by WWID. Listed by the adapter's PCI
    // bus and the volume's disk: the serial number of the linked drive.
    std::map<std::string, std::string> linked;
    for (const DevicePtr& hba : Children(root, ATTR_VALUE_TYPE_HBA)) {
        for (const DevicePtr& volume : Children(hba, ATTR_VALUE_TYPE_STORAGE_VOLUME)) {
            std::string serial = "-";
            for (const DevicePtr& d : Below(hba, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
                if (Members(volume, ASSOCIATION_STORAGE_VOLUME_DEVICE) != Ids({d})) continue;
                serial = d->getAttributeString(ATTR_NAME_SERIAL_NUMBER);
                EXPECT_EQ(Members(d, ASSOCIATION_STORAGE_VOLUME_DEVICE), Ids({volume}));
            }
            linked[hba->getAttributeString(ATTR_NAME_PCI_BUS) + ":" +
                   volume->getAttributeString(ATTR_NAME_VOLUME_DISK_ID)] = serial;
        }
    }
    const auto serial = [&](const char* id) { return description.Find(id)->serial; };
    EXPECT_EQ(linked, (std::map<std::string, std::string>{
                          {"55:2", serial("hba0.d0")},
                          {"55:3", serial("hba0.d1")},
                          {"60:5", serial("hba1.d0")},
                          {"60:6", serial("hba1.d1")},
                          {"60:7", serial("hba1.d2")},
                          {"61:20", serial("hba2.d0")},
                          // The system names the SATA disk "ATA" + model; its
                          // world-wide name links it.
                          {"61:21", serial("hba2.d1")},
                          // The namespaces show the system another serial
                          // number than their drives report; their EUI64, the
                          // namespace's world-wide name, links them.
                          {"113:4", serial("nvme0")},
                          {"114:8", serial("nvme1")},
                      }));
}

} // namespace
} // namespace attached_test
