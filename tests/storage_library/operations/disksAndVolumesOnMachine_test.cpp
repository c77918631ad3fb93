// The drives no array controller owns, the operating system's volumes and
// the external controllers, discovered by the library's re-enumeration of a
// machine with SAS, SATA and NVMe drives behind host bus adapters,
// partitioned disks with volumes and an external controller; and the
// enclosure visit of the non-array drive discovery over a hand-built
// enclosure.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/discoverNonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Core::DevicePtr;

// Each test runs against the simulated machine read from the disks_and_volumes example and a
// library that has been reset, initialized and given its registered operations. The sandbox and
// virtual clock members are built before SetUp and destroyed after TearDown, so they span the
// whole test.
class DisksAndVolumesOnMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The machine file is chosen before the library is reset and initialized, so that every
        // enumeration in the tests reads this machine rather than the default one.
        sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/disks_and_volumes.json");
        Core::resetProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
    }
    // Puts the default machine back, so tests that follow in the same process do not see this one.
    void TearDown() override { sim::Machine::UseDefault(); }

    // Re-enumerates the whole tree from the factory's root with a default-constructed predicate
    // and hands back that root. A second call in a test walks the same root again.
    static DevicePtr Enumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        return root;
    }

    // Looks only at direct children and compares the type attribute by exact text, keeping the
    // parent's order. No match gives an empty vector.
    static std::vector<DevicePtr> Children(const DevicePtr& parent, const char* type)
    {
        std::vector<DevicePtr> out;
        for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(*it);
        }
        return out;
    }

    // Expected serials, block counts and product ids come from the machine description through
    // this lookup, so the assertions follow the machine file instead of repeating its literals.
    static const sim::storage::NodeDescription& Node(const char* id)
    {
        return *sim::Machine::Current().Storage().Description().Find(id);
    }

    // The adapter under the root whose PCI bus is the given one.
    static DevicePtr Adapter(const DevicePtr& root, const char* type, const std::string& bus)
    {
        for (const DevicePtr& a : Children(root, type)) {
            if (a->getAttributeString(ATTR_NAME_PCI_BUS) == bus) return a;
        }
        // An empty pointer comes back when no child of that type sits on the bus. Each caller
        // asserts on it before use.
        return DevicePtr();
    }

    // The result is a set, so child order does not matter and two devices sharing one serial count
    // once.
    static std::set<std::string> Serials(const std::vector<DevicePtr>& devices)
    {
        std::set<std::string> out;
        for (const DevicePtr& d : devices) out.insert(d->getAttributeString(ATTR_NAME_SERIAL_NUMBER));
        return out;
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(DisksAndVolumesOnMachine, AdaptersCarryTheirDrivesAndVolumes)
{
    const DevicePtr root = Enumerate();

    // The CSMI adapter: its own drive and the one behind the plain expander;
    // the drive behind the expander with an enclosure processor is the
    // enclosure's.
    const DevicePtr csmi = Adapter(root, ATTR_VALUE_TYPE_HBA, "60");
    ASSERT_TRUE(csmi);
    const auto csmiDrives = Children(csmi, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    // Only two of the adapter's drives are its children. hba1.d2, behind the expander with an
    // enclosure processor, is found under the enclosure in the next test.
    EXPECT_EQ(Serials(csmiDrives), (std::set<std::string>{Node("hba1.d0").serial, Node("hba1.d1").serial}));
    for (const DevicePtr& d : csmiDrives) {
        // hba1.d1 is the SATA drive and any other serial is checked as SAS. Each drive's block
        // count is taken from its own node.
        const bool sata = d->getAttributeString(ATTR_NAME_SERIAL_NUMBER) == Node("hba1.d1").serial;
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_PROTOCOL), sata ? ATTR_VALUE_PROTOCOL_SATA : ATTR_VALUE_PROTOCOL_SAS);
        EXPECT_FALSE(d->getAttributeString(ATTR_NAME_WWID).empty());
        EXPECT_EQ(d->getAttributeString(ATTR_NAME_TOTAL_BLOCKS),
                  std::to_string(Node(sata ? "hba1.d1" : "hba1.d0").blocks));
    }
    // Every disk of the adapter is a storage volume of it.
    EXPECT_EQ(Children(csmi, ATTR_VALUE_TYPE_STORAGE_VOLUME).size(), 3u);

    // The generic adapter: its disks, by their bus types.
    const DevicePtr generic = Adapter(root, ATTR_VALUE_TYPE_HBA, "61");
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->getAttributeString(ATTR_NAME_ADAPTER_TYPE), ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA);
    // Drives are keyed by serial, so the lookup does not depend on child order. The size check
    // then rules out a missing or shared serial.
    std::map<std::string, DevicePtr> bySerial;
    for (const DevicePtr& d : Children(generic, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
        bySerial[d->getAttributeString(ATTR_NAME_SERIAL_NUMBER)] = d;
    }
    ASSERT_EQ(bySerial.size(), 2u);
    // operator[] inserts an empty pointer for a serial that was not found, and the next assertion
    // catches it.
    const DevicePtr sas = bySerial[Node("hba2.d0").serial];
    const DevicePtr sata = bySerial[Node("hba2.d1").serial];
    ASSERT_TRUE(sas && sata);
    EXPECT_EQ(sas->getAttributeString(ATTR_NAME_INTERFACE), ATTR_VALUE_INTERFACE_SAS);
    // The block size and marketing count are fixed literals here, not values read from the node.
    EXPECT_EQ(sas->getAttributeString(ATTR_NAME_BLOCK_SIZE), "512");
    EXPECT_EQ(sas->getAttributeString(ATTR_NAME_MARKETING_BLOCKS), "1258291200");
    EXPECT_EQ(sata->getAttributeString(ATTR_NAME_INTERFACE), ATTR_VALUE_INTERFACE_SATA_SSD);
    EXPECT_EQ(sata->getAttributeString(ATTR_NAME_MEDIA_TYPE), ATTR_VALUE_MEDIA_TYPE_SSD);
    EXPECT_EQ(sata->getAttributeString(ATTR_NAME_TOTAL_BLOCKS), std::to_string(Node("hba2.d1").blocks));

    // Volumes are keyed by the disk id each one publishes; this machine gives the ids 20 and 21.
    std::map<std::string, DevicePtr> volumes;
    for (const DevicePtr& v : Children(generic, ATTR_VALUE_TYPE_STORAGE_VOLUME)) {
        volumes[v->getAttributeString(ATTR_NAME_VOLUME_DISK_ID)] = v;
    }
    ASSERT_EQ(volumes.size(), 2u);
    const DevicePtr gptDisk = volumes["20"];
    ASSERT_TRUE(gptDisk);
    // The access name is the operating system's device path formed from the disk id, with its
    // backslashes escaped in the literal.
    EXPECT_EQ(gptDisk->getAttributeString(ATTR_NAME_DRIVE_ACCESS_NAME), "\\\\.\\PhysicalDrive20");
    EXPECT_EQ(gptDisk->getAttributeString(ATTR_NAME_VOLUME_BUS_TYPE), ATTR_VALUE_VOLUME_BUS_TYPE_SCSI);
    EXPECT_EQ(gptDisk->getAttributeString(ATTR_NAME_VOLUME_IN_USE), ATTR_VALUE_VOLUME_IN_USE_FALSE);
    // Its useable blocks match hba2.d0, the SAS drive, which ties disk 20 to that drive.
    EXPECT_EQ(gptDisk->getAttributeString(ATTR_NAME_USEABLE_BLOCKS), std::to_string(Node("hba2.d0").blocks));
    EXPECT_EQ(gptDisk->getAttributeString(ATTR_NAME_BLOCK_SIZE), "512");
    // Only the presence of the LUN is checked, not its value.
    EXPECT_TRUE(gptDisk->hasAttribute(ATTR_NAME_VOLUME_LUN_ID));
    EXPECT_EQ(volumes["21"]->getAttributeString(ATTR_NAME_VOLUME_BUS_TYPE), ATTR_VALUE_VOLUME_BUS_TYPE_ATA);

    // NVMe adapters: the namespace's drive, read natively or through the
    // operating system.
    const DevicePtr nvme = Adapter(root, ATTR_VALUE_TYPE_HBA, "114");
    ASSERT_TRUE(nvme);
    const auto nvmeDrives = Children(nvme, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    ASSERT_EQ(nvmeDrives.size(), 1u);
    EXPECT_EQ(nvmeDrives.front()->getAttributeString(ATTR_NAME_PROTOCOL), ATTR_VALUE_PROTOCOL_NVME);
    EXPECT_EQ(nvmeDrives.front()->getAttributeString(ATTR_NAME_TOTAL_BLOCKS), std::to_string(Node("nvme1.ns0").blocks));
    EXPECT_FALSE(nvmeDrives.front()->getAttributeString(ATTR_NAME_DEVICE_NODE_NAME).empty());
    // Either extraction route passes this check; only NONE fails it.
    EXPECT_NE(nvme->getAttributeString(ATTR_NAME_NVME_DATA_EXTRACTION_METHOD), ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
    EXPECT_EQ(Children(nvme, ATTR_VALUE_TYPE_STORAGE_VOLUME).size(), 1u);

    // The array controller: its logical drives' disks, and the external
    // controller behind it.
    const auto controllers = Children(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(Children(controllers.front(), ATTR_VALUE_TYPE_STORAGE_VOLUME).size(), 2u);
    const auto externals = Children(controllers.front(), ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER);
    ASSERT_EQ(externals.size(), 1u);
    const DevicePtr& external = externals.front();
    EXPECT_EQ(external->getAttributeString(ATTR_NAME_PRODUCT_ID), Node("ctrl0.ext0").product);
    // The controller port and the active port agree here, both "1E".
    EXPECT_EQ(external->getAttributeString(ATTR_NAME_CONTROLLER_PORT), "1E");
    EXPECT_EQ(external->getAttributeString(ATTR_NAME_ACTIVE_PORT), "1E");
    // Its LUN address names no remote box.
    EXPECT_EQ(external->getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX), "0");
    // Only the length is fixed: eight bytes printed as sixteen hex digits.
    EXPECT_EQ(external->getAttributeString(ATTR_NAME_WWID).size(), 16u);

    // A second pass keeps every object.
    const std::vector<DevicePtr> before = Children(generic, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    // The pointers taken before this second pass are compared after it by address and position. A
    // drive replaced by an equal but new object would fail the check.
    Enumerate();
    const std::vector<DevicePtr> after = Children(generic, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].get(), before[i].get());
}

TEST_F(DisksAndVolumesOnMachine, EnclosureVisitPublishesTheDrivesOfItsAddressList)
{
    const DevicePtr root = Enumerate();
    const DevicePtr csmi = Adapter(root, ATTR_VALUE_TYPE_HBA, "60");
    ASSERT_TRUE(csmi);
    // The drives the adapter reaches, as the enclosure discovery lists them.
    Core::SysMod::PhysicalDeviceMap devices(dynamic_cast<Schema::HostBusAdapter&>(*csmi).getAddress());
    // The adapter's own address opens the map of physical devices it reaches. The dynamic_cast to
    // a reference throws if the device is not a HostBusAdapter.
    Schema::StorageEnclosure::AddressList addresses;
    // The addresses are copied in order between begin(0) and end(0).
    for (auto it = devices.begin(0); it != devices.end(0); ++it) addresses.push_back(*it);
    ASSERT_EQ(addresses.size(), 3u);
    // An address that answers nothing is left out.
    addresses.push_back("no drive");

    // The enclosure is built outside the tree with no parent, so only the addresses given here can
    // lead it to drives.
    Common::shared_ptr<Schema::StorageEnclosure> enclosure(new Schema::StorageEnclosure(1, "ENCL-SN", "identity"));
    enclosure->SetDriveAddresses(addresses);
    // The operation's visit is called directly rather than through the registry.
    Operations::DiscoverNonVelaArrayPhysicalDrive operation;
    EXPECT_TRUE(operation.visit(*enclosure).isSuccess());
    // All three drives the adapter reaches become children of the enclosure, hba1.d2 among them.
    // The "no drive" address adds nothing.
    const auto drives = Children(enclosure, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    EXPECT_EQ(Serials(drives), (std::set<std::string>{Node("hba1.d0").serial, Node("hba1.d1").serial,
                                                       Node("hba1.d2").serial}));
}

} // namespace
