// The drive information helpers: nominal capacity, location hint, the disks
// of an adapter and the NVMe data read through the storage-property query
// of the simulated machine.
#include "storage_library/operations/driveInformationHelpers.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include "sim/storage/storage_machine.h"
#include "tests/sim/storageRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Operations;
namespace SysMod = Core::SysMod;

// Builds a bare attribute source from name/value pairs, so each case supplies exactly the
// attributes it lists and nothing else.
Core::AttributeSource drive(const std::vector<std::pair<const char*, std::string>>& attributes)
{
    Core::AttributeSource source;
    for (const auto& [name, value] : attributes) source.setAttribute(Core::AttributePair(name, value));
    return source;
}

TEST(NominalCapacity, TableRowsAndComputedFigures)
{
    // The first four expectations come from the table keyed on the block-count text. Each later
    // figure equals the decimal size taken in binary units, divided by the block size and rounded
    // up to a multiple of ten: 1000 × 512 = 512000 bytes is 512.0 KB, 512 × 1024 / 512 = 1024
    // blocks, expected 1030. Rows without a block size fit 512-byte blocks.
    struct Case {
        const char* blocks;
        const char* blockSize; // nullptr: absent
        const char* expected;
    } cases[] = {
        {"1953525168", nullptr, "2147483648"},
        {"1953525168", "4096", "2147483648"}, // the table takes the raw text whatever the block size
        {"644700", nullptr, "675840"},
        {"7814037168", "512", "8589934592"},
        {"1000000000", nullptr, "1073741830"},
        {"2000000000", "512", "2147483650"},
        {"244190646", "4096", "268435460"},   // 1.0 TB of 4096-byte blocks
        {"1000", "512", "1030"},              // 512000 bytes: 512.0 KB
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, std::string>> attributes = {{ATTR_NAME_TOTAL_BLOCKS, c.blocks}};
        if (c.blockSize != nullptr) attributes.push_back({ATTR_NAME_BLOCK_SIZE, c.blockSize});
        // Streaming the inputs names the failing row, since the loop gives no other trace.
        EXPECT_EQ(nominalCapacityText(drive(attributes)), c.expected) << c.blocks << " x " << (c.blockSize ? c.blockSize : "-");
    }
    // No block count gives empty text, and a block size of "0" also gives empty text rather than a
    // figure.
    EXPECT_EQ(nominalCapacityText(drive({})), "");
    EXPECT_EQ(nominalCapacityText(drive({{ATTR_NAME_TOTAL_BLOCKS, "5000"}, {ATTR_NAME_BLOCK_SIZE, "0"}})), "");
}

TEST(LocationHint, OnlyBaysSixAndSevenOfBoxZeroUnderTheNamedController)
{
    // A SEP device with a default transport address and only the controller-name attribute, the
    // one controller attribute the cases vary.
    auto controller = [](const char* name) {
        SysMod::TransportAddress fields{};
        Core::DevicePtr device(new Schema::SEP(SysMod::FormatTransportAddress(fields), 0, ""));
        device->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, name));
        return device;
    };
    // Only PLENZA with box "0" and bay 6 or 7 gives a hint. Box "00" shows the box is compared as
    // text, not as a number; a missing box or a GENERIC controller gives NONE.
    struct Case {
        const char* controller;
        const char* box;
        const char* bay;
        const char* expected;
    } cases[] = {
        {ATTR_VALUE_CONTROLLER_NAME_PLENZA, "0", "6", ATTR_VALUE_LOCATION_HINT_FARTHEST_FROM_MEMORY},
        {ATTR_VALUE_CONTROLLER_NAME_PLENZA, "0", "7", ATTR_VALUE_LOCATION_HINT_CLOSEST_TO_MEMORY},
        {ATTR_VALUE_CONTROLLER_NAME_PLENZA, "0", "5", ATTR_VALUE_LOCATION_HINT_NONE},
        {ATTR_VALUE_CONTROLLER_NAME_PLENZA, "00", "6", ATTR_VALUE_LOCATION_HINT_NONE},
        {ATTR_VALUE_CONTROLLER_NAME_PLENZA, nullptr, "6", ATTR_VALUE_LOCATION_HINT_NONE},
        {ATTR_VALUE_CONTROLLER_NAME_GENERIC, "0", "6", ATTR_VALUE_LOCATION_HINT_NONE},
    };
    for (const Case& c : cases) {
        // The bay is always set and the box only when given, so the nullptr row tests a drive with
        // no box attribute at all.
        std::vector<std::pair<const char*, std::string>> attributes = {{ATTR_NAME_BAY, c.bay}};
        if (c.box != nullptr) attributes.push_back({ATTR_NAME_BOX, c.box});
        EXPECT_EQ(locationHintText(controller(c.controller), drive(attributes)), c.expected)
            << c.controller << " " << (c.box ? c.box : "-") << " " << c.bay;
    }
}

// Builds transport addresses from nodes of the current simulated machine's storage description.
class DriveInformationOnMachine : public simtest::MachineTest {
protected:
    // The disk's address: its instance id and the path of its disk interface.
    static std::string DiskAddress(const char* id)
    {
        const auto* node = sim::Machine::Current().Storage().Description().Find(id);
        // An unknown id yields an empty string, which the NVMe test asserts against before using
        // the address.
        if (node == nullptr) return {};
        SysMod::TransportAddress fields{};
        fields[SysMod::TA_INSTANCE_ID] = node->instanceId;
        fields[SysMod::TA_NODE_PATH] = sim::storage::StorageMachine::DiskInterfacePath(*node);
        return SysMod::FormatTransportAddress(fields);
    }
    // Addresses an adapter by its instance id alone, with no node path.
    static std::string Adapter(const char* id)
    {
        SysMod::TransportAddress fields{};
        fields[SysMod::TA_INSTANCE_ID] = sim::Machine::Current().Storage().Description().Find(id)->instanceId;
        return SysMod::FormatTransportAddress(fields);
    }
};

TEST_F(DriveInformationOnMachine, NVMeQueriesReadTheNamespacesController)
{
    const std::string path = DiskAddress("nvme0.ns0");
    ASSERT_FALSE(path.empty());
    NVMeIdentifyBuffer controller;
    ASSERT_TRUE(queryNVMeIdentifyController(controller, path));
    // A nonzero value in the first two bytes shows the controller data was filled in rather than
    // left zeroed.
    EXPECT_NE(controller->bytes[0] | controller->bytes[1], 0);
    NVMeIdentifyBuffer ns;
    ASSERT_TRUE(queryNVMeIdentifyNamespace(ns, path));
    const auto* node = sim::Machine::Current().Storage().Description().Find("nvme0.ns0");
    // The first eight bytes of the namespace data, read little-endian, must equal the node's block
    // count.
    EXPECT_EQ(simtest::GetLe(std::vector<uint8_t>(ns->bytes, ns->bytes + 8), 0, 8), node->blocks);
    NVMeHealthLogBuffer health;
    // Only the success of the health-log query is checked, not its content.
    EXPECT_TRUE(queryNVMeHealthLog(health, path));

    // A SAS disk has no NVMe data; a path that does not open neither: the
    // buffer stays as it was.
    NVMeIdentifyBuffer untouched;
    // A marker in byte 0 shows whether a failed query wrote into the buffer. Byte 1 staying 0 also
    // shows that the buffer starts zeroed.
    untouched->bytes[0] = 0xA5;
    SysMod::TransportAddress missing{};
    missing[SysMod::TA_NODE_PATH] = "\\\\?\\no#such#disk";
    const std::string noSuchDisk = SysMod::FormatTransportAddress(missing);
    // A disk of the SAS adapter fails the controller query, and the address that names no disk
    // fails the namespace query.
    EXPECT_FALSE(queryNVMeIdentifyController(untouched, DiskAddress("hba0.d0")));
    EXPECT_FALSE(queryNVMeIdentifyNamespace(untouched, noSuchDisk));
    EXPECT_EQ(untouched->bytes[0], 0xA5);
    EXPECT_EQ(untouched->bytes[1], 0);
}

TEST_F(DriveInformationOnMachine, AdapterDisksAreTheOperatingSystemsDisksBelowIt)
{
    // The list holds one formatted transport address for each disk below the adapter.
    const Common::list<std::string> disks = readIDEChannelList(Adapter("hba0"));
    ASSERT_EQ(disks.size(), 2u);
    const auto& description = sim::Machine::Current().Storage().Description();
    std::vector<std::string> busTypes;
    for (const std::string& text : disks) {
        SysMod::TransportAddress fields;
        // Each entry is parsed back into its fields so they can be checked one by one.
        SysMod::ParseTransportAddress(text, fields);
        busTypes.push_back(fields[SysMod::TA_BUS_TYPE]);
        EXPECT_EQ(fields[SysMod::TA_PROTOCOL], "5");
        EXPECT_EQ(fields[SysMod::TA_IN_USE], "UNKNOWN");
        // The physical drive path is built from the device index, so the two must agree.
        EXPECT_EQ(fields[SysMod::TA_PHYSICAL_DRIVE_PATH], "\\\\.\\PhysicalDrive" + fields[SysMod::TA_DEVICE_INDEX]);
        EXPECT_FALSE(fields[SysMod::TA_WORLD_WIDE_ID].empty());
        EXPECT_TRUE(fields[SysMod::TA_DEVICE_TYPE].empty());
        bool known = false;
        // Matches the entry to a description disk by its disk-interface path, then checks the
        // serial and the index. A disk with no disk number is expected at index 0.
        for (const auto* node : description.All()) {
            if (node->IsDisk() && sim::storage::StorageMachine::DiskInterfacePath(*node) == fields[SysMod::TA_NODE_PATH]) {
                known = true;
                EXPECT_EQ(fields[SysMod::TA_SERIAL_NUMBER], node->serial);
                EXPECT_EQ(fields[SysMod::TA_DEVICE_INDEX], std::to_string(node->diskNumber.value_or(0)));
            }
        }
        EXPECT_TRUE(known) << fields[SysMod::TA_NODE_PATH];
    }
    // The order of the entries is asserted: the SCSI disk comes before the ATA disk.
    EXPECT_EQ(busTypes, (std::vector<std::string>{"SCSI", "ATA"}));
    EXPECT_EQ(readIDEChannelList(Adapter("nvme0")).size(), 1u);

    SysMod::TransportAddress unknown{};
    // An instance id the machine does not have yields an empty list rather than an error.
    unknown[SysMod::TA_INSTANCE_ID] = "PCI\\VEN_0000&DEV_0000\\0";
    EXPECT_TRUE(readIDEChannelList(SysMod::FormatTransportAddress(unknown)).empty());
}

} // namespace
