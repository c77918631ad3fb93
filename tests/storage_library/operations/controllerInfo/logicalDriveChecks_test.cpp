// Disabled-configuration status from the identify reply, and the logical-drive
// status and fault-tolerance checks against the simulated controller.
#include "controllerReplies.h"

#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/slot.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// Each later match replaces the status: byte 30 first, then byte 114, then the ZMR bits of the
// word at 234. In byte 30, 0x24 (bits 2 and 5) gives the volume limit, and 0xC0 gives bit 6's
// drive limit over bit 7. Bit 4 of byte 114 overrides byte 30, and 0x48 picks redundant paths. Any
// ZMR bit overrides both bytes: 0x7C picks the expander, 0x78 the volume limit, 0x60 the RAID
// level, bits 4 and 5 the volume position, and bit 6 alone the drive index.
TEST(DisabledConfigStatus, LaterTestsWinAndZmrGoesInOrder)
{
    struct Case {
        const char* name;
        uint8_t byte30;
        uint8_t byte114;
        uint16_t word234;
        const char* status;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_OK},
        {"unsupported config", 0x04, 0, 0, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_CONFIG},
        {"max volumes over unsupported", 0x24, 0, 0, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_VOLUMES_REACHED},
        {"max drives before compatibility", 0xC0, 0, 0,
         ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_PDRIVES_REACHED},
        {"not backwards compatible", 0x80, 0, 0, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_NOT_BACKWARDS_COMPATIBLE},
        {"unsupported parity RAID", 0x24, 0x10, 0,
         ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_PARITY_RAID},
        {"redundant paths", 0x04, 0x48, 0, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_REDUNDANT_PATHS_NOT_SUPPORTED},
        {"ZMR wins", 0x24, 0x40, 1u << 6, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_BAD_DRIVE_INDEX_ON_ZMR},
        {"ZMR bits 4 and 5", 0, 0, 1u << 4 | 1u << 5, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_BAD_VOLUME_POS_ON_ZMR},
        {"ZMR expander first", 0, 0, 0x7C, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_EXPANDER_FOUND_ON_ZMR},
        {"ZMR volumes", 0, 0, 0x78, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_EXCEEDED_ZMR_MAX_VOLUMES},
        {"ZMR RAID", 0, 0, 0x60, ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_ZMR_RAID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = identify();
        reply[30] = c.byte30;
        reply[114] = c.byte114;
        put16(reply, 234, c.word234);
        Core::DevicePtr controller = newController();
        ReadArrayControllerInfo::publishDisabledConfigStatus(controller, reply);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_DISABLED_CONFIG_STATUS), c.status);
        // None of these bit patterns touch the unsupported-SAS flag, which stays false, or the
        // R5-without-cache flag, which stays unset.
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES),
                  ATTR_VALUE_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES_FALSE);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_HAS_R5_WITHOUT_CACHE), kAbsent);
    }

    Bytes reply = identify();
    // Bits 9 and 10 of the word at 234 together turn both of those flags true.
    put16(reply, 234, 1u << 9 | 1u << 10);
    Core::DevicePtr controller = newController();
    ReadArrayControllerInfo::publishDisabledConfigStatus(controller, reply);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES),
              ATTR_VALUE_CONTROLLER_HAS_UNSUPPORTED_SAS_DRIVES_TRUE);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_HAS_R5_WITHOUT_CACHE),
              ATTR_VALUE_CONTROLLER_HAS_R5_WITHOUT_CACHE_TRUE);
}

// The built-in controller's logical drives, each overlaid with its fields.
class LogicalDriveChecks : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        // The read cache is switched off for every test here, whose expectations count each
        // command the simulated adapter records.
        Core::SysMod::SetReadCacheOn(false);
    }

    // The ids are written after the caller's fields, so both drives always land on adapter ctrl0
    // as ld0 and ld1 whatever was passed. The rest of each object becomes that drive's fields.
    static void useDrives(nlohmann::json ld0, nlohmann::json ld1)
    {
        ld0["id"] = "ctrl0.ld0";
        ld1["id"] = "ctrl0.ld1";
        UseOverlay({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"logical_drives", {ld0, ld1}}}}}}}});
    }

    // A controller at a fixed transport address; the commands its checks send are expected under
    // the simulated adapter ctrl0, which asked reads.
    static Core::DevicePtr controller()
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        return newController(Core::SysMod::FormatTransportAddress(fields));
    }

    // The logical drives the controller was asked about with the opcode.
    static std::vector<int> asked(uint8_t opcode)
    {
        std::vector<int> numbers;
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            const std::vector<uint8_t>& cdb = record.bytes;
            // Keeps SCSI records of at least 10 bytes with 0x26 in byte 0 and the given opcode in
            // byte 6. The size test comes first, so reading up to byte 9 stays inside the record.
            if (record.kind == "scsi" && cdb.size() >= 10 && cdb[0] == 0x26 && cdb[6] == opcode) {
                // Byte 1 is the low byte of the drive number and byte 9 the high one, so 0x05 and
                // 0x01 give 261.
                numbers.push_back(cdb[1] | (cdb[9] << 8));
            }
        }
        return numbers;
    }
};

// Statuses 6 and 7 count as abnormal and 5 as normal. The scan stops at the first abnormal drive,
// but with none found it asks all 32 numbers, not only the two counted. A count of 0 asks nothing
// and leaves the answer to bit 11 of the word at 234.
TEST_F(LogicalDriveChecks, AbnormalStateScanStopsAtTheFirstAbnormalDrive)
{
    struct Case {
        const char* name;
        int status0;
        int status1;
        uint32_t count;
        uint16_t word234;
        const char* expected;
        std::vector<int> asked;
    };
    // The numbers 0 to 31, the full scan expected when no drive is abnormal.
    std::vector<int> all(32);
    for (int n = 0; n < 32; ++n) all[n] = n;
    const Case cases[] = {
        {"second drive in state 6", 0, 6, 2, 0, ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE, {0, 1}},
        {"first drive in state 7", 7, 0, 2, 0, ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE, {0}},
        {"every drive normal: up to the limit", 0, 5, 2, 0, kAbsent, all},
        {"no drives counted: no scan, identify bit decides", 0, 6, 0, 1u << 11,
         ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDrives({{"status", c.status0}}, {{"status", c.status1}});
        Core::DevicePtr device = controller();
        // A stale value shows that a scan finding nothing removes the attribute rather than
        // leaving it.
        device->setAttribute(Core::AttributePair(ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE, "stale"));
        Bytes reply = identify();
        put16(reply, 234, c.word234);
        ReadArrayControllerInfo::publishAbnormalLogicalDriveState(device, reply, c.count);
        EXPECT_EQ(attribute(device, ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE), c.expected);
        EXPECT_EQ(asked(0x12), c.asked);
    }
}

// Fault-tolerance code 20 is accepted. Code 21 makes the check return false, set the controller
// state and status, and end the scan at that drive. Missing drive numbers do not count toward the
// total: with drives at 0 and 2 and a count of 2, numbers 0, 1 and 2 are asked. A count of 0 asks
// nothing and returns true.
TEST_F(LogicalDriveChecks, FaultToleranceCodesAboveTwentyMarkTheController)
{
    struct Case {
        const char* name;
        nlohmann::json ld0;
        nlohmann::json ld1;
        uint32_t count;
        bool known;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {"code 20 is known", {{"fault_tolerance", 20}}, {{"raid", "5"}}, 2, true, {0, 1}},
        {"code 21 stops the scan", {{"fault_tolerance", 21}}, {{"raid", "5"}}, 2, false, {0}},
        {"a gap is skipped, the scan ends at the count", nlohmann::json::object(), {{"number", 2}}, 2, true, {0, 1, 2}},
        {"no drives counted: nothing asked", {{"fault_tolerance", 21}}, nlohmann::json::object(), 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDrives(c.ld0, c.ld1);
        Core::DevicePtr device = controller();
        EXPECT_EQ(ReadArrayControllerInfo::checkLogicalDriveRaidLevels(device, c.count), c.known);
        // Both attributes stay absent unless the check returns false.
        EXPECT_EQ(attribute(device, ATTR_NAME_CONTROLLER_STATE),
                  c.known ? kAbsent : ATTR_VALUE_CONTROLLER_STATE_NEED_UPDATED_STORAGEMOD_VERSION);
        EXPECT_EQ(attribute(device, ATTR_NAME_STATUS), c.known ? kAbsent : ATTR_VALUE_STATUS_NOT_OK);
        EXPECT_EQ(asked(0x50), c.asked);
    }
}

// A small tree below a controller: arrays with their logical drives and
// physical drives that name the arrays they belong to.
class DeviceCounts : public ::testing::Test {
protected:
    // Adds an array under the controller with the given data-drive bits set and empty maps for the
    // other roles. arrays_ gives each array its own index, and a null arrayType leaves the type
    // unset.
    Core::DevicePtr addArray(const char* arrayType, std::initializer_list<uint64_t> dataDrives)
    {
        PhysicalDriveMap data{DriveMap(16)};
        for (uint64_t bit : dataDrives) {
            data.set(bit);
        }
        LogicalDriveMap logical;
        logical = DriveMap(4);
        PhysicalDriveMap none{DriveMap(16)};
        Core::DevicePtr array(new Schema::Array(static_cast<uint16_t>(arrays_++), logical, data, none, none, none,
                                                none, Schema::Array::LogicalDriveList(), 0, 0));
        if (arrayType != nullptr) {
            array->setAttribute(Core::AttributePair(ATTR_NAME_ARRAY_TYPE, arrayType));
        }
        controller_->AddChild(array);
        return array;
    }

    Core::DevicePtr addDevice(const Core::DevicePtr& parent, const char* type,
                              std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        // The running devices_ number keeps every slot name unique within a test.
        Core::DevicePtr device(new Schema::Slot(std::string(type) + std::to_string(devices_++)));
        device->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, type));
        for (const auto& [name, value] : attributes) {
            device->setAttribute(Core::AttributePair(name, value));
        }
        parent->AddChild(device);
        return device;
    }

    Core::DevicePtr addDrive(const char* driveType, std::initializer_list<Core::DevicePtr> arrays = {},
                             const char* exposed = nullptr)
    {
        Core::DevicePtr drive = addDevice(controller_, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, {{ATTR_NAME_DRIVE_TYPE, driveType}});
        if (exposed != nullptr) {
            drive->setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_EXPOSED_TO_OS, exposed));
        }
        // A drive tied to arrays gets one data-drive association listing all of them; drives given
        // none get no association.
        if (arrays.size() != 0) {
            Common::shared_ptr<Core::DeviceAssociation> association(new Core::DeviceAssociation(ASSOCIATION_DATA_DRIVE));
            for (const Core::DevicePtr& array : arrays) {
                association->AddDevice(array);
            }
            drive->AddAssociation(association);
        }
        return drive;
    }

    std::map<std::string, std::string> counts()
    {
        // Publishes first and then reads a fixed set of controller attributes, so any count that
        // publishing leaves unset compares as kAbsent.
        ReadArrayControllerInfo::publishDeviceCounts(controller_);
        return attributes(controller_, {ATTR_NAME_ARRAY_COUNT, ATTR_NAME_CACHE_ARRAY_COUNT, ATTR_NAME_CACHE_ARRAY_COUNT_ERROR,
                                        ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT, ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT,
                                        ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, ATTR_NAME_ENCRYPTED_DATA_LOGICAL_DRIVE_COUNT,
                                        ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT, ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT,
                                        ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT, ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT,
                                        ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT, ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT,
                                        ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING});
    }

    // Each test starts with its own controller; the SSD test replaces it for every case.
    Core::DevicePtr controller_ = newController();
    int arrays_ = 0;
    int devices_ = 0;
};

TEST_F(DeviceCounts, ArraysLogicalAndPhysicalDrives)
{
    const Core::DevicePtr data = addArray(ATTR_VALUE_ARRAY_TYPE_DATA, {0, 1, 2});
    const Core::DevicePtr cache = addArray(ATTR_VALUE_ARRAY_TYPE_CACHE, {3});
    addDevice(data, ATTR_VALUE_TYPE_LOGICAL_DRIVE,
              {{ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA},
               {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON},
               {ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED}});
    addDevice(data, ATTR_VALUE_TYPE_LOGICAL_DRIVE, {{ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA}});
    addDevice(cache, ATTR_VALUE_TYPE_LOGICAL_DRIVE,
              {{ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE},
               {ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED}});
    // Without a type a logical drive is not counted at all.
    addDevice(cache, ATTR_VALUE_TYPE_LOGICAL_DRIVE, {{ATTR_NAME_ARRAY_ACCELERATOR, ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED}});
    addDrive(ATTR_VALUE_DRIVE_TYPE_DATA, {data});
    addDrive(ATTR_VALUE_DRIVE_TYPE_DATA, {data, cache});
    addDrive(ATTR_VALUE_DRIVE_TYPE_DATA);
    addDrive(ATTR_VALUE_DRIVE_TYPE_SPARE);
    addDrive(ATTR_VALUE_DRIVE_TYPE_UNASSIGNED, {}, ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE);
    addDrive(ATTR_VALUE_DRIVE_TYPE_UNASSIGNED);
    addDrive(ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
    addDrive(ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING, {}, ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE);
    addDrive(ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING);
    // With encryption off on the controller this count is expected to be removed, which the stale
    // value makes visible.
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT, "stale"));

    EXPECT_EQ(counts(), (std::map<std::string, std::string>{
                            {ATTR_NAME_ARRAY_COUNT, "2"},
                            {ATTR_NAME_CACHE_ARRAY_COUNT, "1"},
                            {ATTR_NAME_CACHE_ARRAY_COUNT_ERROR, kAbsent},
                            {ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT, "2"},
                            {ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT, "2"},
                            {ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, "1"},
                            {ATTR_NAME_ENCRYPTED_DATA_LOGICAL_DRIVE_COUNT, "1"},
                            {ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT, "2"},
                            {ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT, "1"},
                            {ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT, "1"},
                            {ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT, "2"},
                            {ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT, "3"},
                            // Encryption is off on the controller.
                            {ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT, kAbsent},
                            {ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING, kAbsent}}));

    // Turning encryption on makes the encryption count appear. A second cache array, even one with
    // no drives, raises the cache-array count to 2 and sets the count error.
    controller_->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE));
    addArray(ATTR_VALUE_ARRAY_TYPE_CACHE, {});
    const auto second = counts();
    EXPECT_EQ(second.at(ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT), "3");
    EXPECT_EQ(second.at(ATTR_NAME_CACHE_ARRAY_COUNT), "2");
    EXPECT_EQ(second.at(ATTR_NAME_CACHE_ARRAY_COUNT_ERROR), ATTR_VALUE_CACHE_ARRAY_COUNT_ERROR_TRUE);
}

// The warning needs no-battery write cache enabled, SSD caching version 2 and at least one
// write-back logical drive. A battery status of OK suppresses it, while a failed or unset status
// does not.
TEST_F(DeviceCounts, SsdCachingWithoutBatteryWarnsForWriteBackDrives)
{
    struct Case {
        const char* name;
        const char* noBatteryWriteCache;
        const char* batteryStatus;
        const char* version;
        const char* policy;
        bool warned;
    };
    const Case cases[] = {
        {"all conditions", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED, nullptr, "2",
         ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK, true},
        {"battery OK", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED, ATTR_VALUE_BATTERY_STATUS_OK, "2",
         ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK, false},
        {"battery failed", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED, ATTR_VALUE_BATTERY_STATUS_FAILED, "2",
         ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK, true},
        {"caching version 1", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED, nullptr, "1",
         ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK, false},
        {"no write-back drive", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED, nullptr, "2", "other", false},
        {"no-battery write cache off", ATTR_VALUE_NO_BATTERY_WRITE_CACHE_DISABLED, nullptr, "2",
         ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller per case. The fixture's counters keep running, so array indexes and
        // slot names stay unique across cases.
        controller_ = newController();
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_NO_BATTERY_WRITE_CACHE, c.noBatteryWriteCache));
        if (c.batteryStatus != nullptr) {
            controller_->setAttribute(Core::AttributePair(ATTR_NAME_BATTERY_STATUS, c.batteryStatus));
        }
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_SSD_CACHING_ENABLED, ATTR_VALUE_SSD_CACHING_ENABLED_TRUE));
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_SSD_CACHING_VERSION, c.version));
        // A stale value shows that cases without the warning remove it.
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING, "stale"));
        const Core::DevicePtr array = addArray(nullptr, {0});
        // This drive is never write-back, so the second drive's policy decides the case.
        addDevice(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE, {{ATTR_NAME_CACHE_WRITE_POLICY, "other"}});
        addDevice(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE, {{ATTR_NAME_CACHE_WRITE_POLICY, c.policy}});
        EXPECT_EQ(counts().at(ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING),
                  c.warned ? ATTR_VALUE_SSD_CACHING_NOBATTERY_WARNING_TRUE : kAbsent);
    }
}

} // namespace
