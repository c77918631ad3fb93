// Where the discovery behind a controller gives up after a command failed,
// whatever the failure, the pass says so: a device the walk found but could
// not read is listed as not answering, and a controller or adapter whose
// listing stopped counts as not read completely. A status a retry clears is
// retried and says nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "sim/storage/faults.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"
#include "tests/sim/storageRequests.h"

namespace {

namespace TA = Core::SysMod;
using nlohmann::json;

const json kHardwareError = {{"key", 4}, {"asc", 0x44}, {"ascq", 0}};
const json kUnitAttention = {{"key", 6}, {"asc", 0x29}, {"ascq", 0}};
const json kBecomingReady = {{"key", 2}, {"asc", 0x04}, {"ascq", 0x01}};
const json kInvalidField = {{"key", 5}, {"asc", 0x24}, {"ascq", 0}};
const json kInvalidOperationCode = {{"key", 5}, {"asc", 0x20}, {"ascq", 0}};
// What a failed request of an expander leaves unread of the adapter: what
// was behind it may have been drives or enclosures, or nothing.
constexpr unsigned kBehindExpander = TA::UnreadPart::SomeDrives | TA::UnreadPart::SomeEnclosures;

class DeviceDiscoveryGiveUps : public simtest::MachineTest {
protected:
    void TearDown() override
    {
        TA::BeginCommandPass();
        simtest::MachineTest::TearDown();
    }

    static std::string sasText(const char* id)
    {
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX",
                      static_cast<unsigned long long>(
                          sim::Machine::Current().Storage().Description().Find(id)->sasAddress));
        return text;
    }

    // The SAS addresses, in the devices' own ids, of the addresses listed
    // under the code.
    static std::set<std::string> listed(TA::DeviceTypeAddressMap& devices, unsigned short code)
    {
        std::set<std::string> found;
        for (const std::string& address : devices[code]) {
            const std::string own = TA::GetTransportAddressField(address, TA::TA_OWN_ID);
            found.insert(own.substr(own.rfind(':') + 1));
        }
        return found;
    }
};

// The built-in adapter's walk: hba0.d0 and hba0.d1 and the enclosure
// processor behind its expander hba0.exp0. A drive that fails its INQUIRY is
// listed as not answering; a request of the expander that fails (its
// I/O control, a refusal, a function result other than accepted) leaves the
// adapter read only in part, what was behind it perhaps unlisted; a failed
// phy information leaves all of its drives and enclosures unlisted; a vacant
// phy is an answer.
TEST_F(DeviceDiscoveryGiveUps, TheCsmiWalkTellsWhatItCouldNotList)
{
    const struct Case {
        const char* name;
        json fault;
        std::set<const char*> drives; // listed as drives
        std::set<const char*> unread; // listed as not answering, noted in the pass
        // What the walk left unread of the adapter.
        unsigned adapterParts;
    } cases[] = {
        {"no fault", json(), {"hba0.d0", "hba0.d1"}, {}, 0u},
        {"every INQUIRY of a drive a CHECK CONDITION",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 0}, {"check_condition", kHardwareError}},
         {"hba0.d1"},
         {"hba0.d0"},
         0u},
        {"an INQUIRY of a drive refused",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 1}, {"error", 50}},
         {"hba0.d1"},
         {"hba0.d0"},
         0u},
        {"two unit attentions", {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 2}, {"check_condition", kUnitAttention}},
         {"hba0.d0", "hba0.d1"},
         {},
         0u},
        {"becoming ready twice",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 2}, {"check_condition", kBecomingReady}},
         {"hba0.d0", "hba0.d1"},
         {},
         0u},
        {"every request of the expander an I/O error", {{"device", "hba0.exp0"}, {"count", 0}, {"error", 1117}}, {},
         {}, kBehindExpander},
        {"its REPORT GENERAL refused", {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"count", 1}, {"error", 50}}, {},
         {}, kBehindExpander},
        {"its REPORT GENERAL answered function failed", {{"device", "hba0.exp0"}, {"count", 1}, {"smp_result", 2}},
         {},
         {},
         kBehindExpander},
        {"every DISCOVER answered function failed",
         {{"device", "hba0.exp0"}, {"start", 1}, {"count", 0}, {"smp_result", 2}},
         {},
         {},
         kBehindExpander},
        {"every DISCOVER answered phy vacant",
         {{"device", "hba0.exp0"}, {"start", 1}, {"count", 0}, {"smp_result", 0x10}},
         {},
         {},
         0u},
        // Its fourth request: the first three read the adapter's own fields.
        {"the adapter's phy information refused",
         {{"device", "hba0"}, {"ioctl", 315400}, {"start", 3}, {"count", 1}, {"error", 50}},
         {},
         {},
         TA::UnreadPart::Drives | TA::UnreadPart::Enclosures},
        {"task set full once", {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 1}, {"task_set_full", true}},
         {"hba0.d0", "hba0.d1"},
         {},
         0u},
        {"busy three times", {{"device", "hba0.d1"}, {"scsi", 0x12}, {"count", 3}, {"busy", true}},
         {"hba0.d0", "hba0.d1"},
         {},
         0u},
        {"an INQUIRY of a drive answered ILLEGAL REQUEST",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 1}, {"check_condition", kInvalidField}},
         {"hba0.d1"},
         {"hba0.d0"},
         0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseOverlay(c.fault.is_null() ? json::object() : json{{"faults", json::array({c.fault})}});
        TA::BeginCommandPass();
        StorageAdapterIterator iterator;
        ASSERT_EQ(iterator.csmiHbas.size(), 1u);
        const std::string adapter = *iterator.csmiHbas.begin();
        TA::DeviceTypeAddressMap devices;
        TA::DiscoverUnmaskedPhysicalDevices(adapter, devices);
        std::set<std::string> drives;
        for (const char* id : c.drives) drives.insert(sasText(id));
        std::set<std::string> unread;
        for (const char* id : c.unread) unread.insert(sasText(id));
        EXPECT_EQ(listed(devices, 0), drives);
        EXPECT_EQ(listed(devices, TA::kNotAnsweringTypeCode), unread);
        for (const std::string& address : devices[TA::kNotAnsweringTypeCode]) {
            EXPECT_TRUE(TA::HasAddressNotAnswered(address)) << address;
        }
        EXPECT_EQ(TA::UnreadParts(adapter), c.adapterParts);
    }
}

// A later walk of the same pass that reads what an earlier one could not
// recovers it: the drive no longer counts as unread, and the adapter only
// for the enclosures the first walk would have listed (behind the expander,
// where the second walk found the enclosure processor: they were missed for
// certain). What a walk read of a drive stays read when a later walk fails
// on it.
TEST_F(DeviceDiscoveryGiveUps, ALaterWalkRecoversWhatAnEarlierOneCouldNotRead)
{
    const struct Case {
        const char* name;
        json fault;
        // Unread after the first walk; of the adapter, after the second.
        unsigned int driveFirst;
        unsigned int adapterFirst;
        unsigned int adapterSecond;
    } cases[] = {
        {"the drive's first INQUIRY failing", {{"device", "hba0.d0"}, {"scsi", 0x12}, {"count", 1}, {"error", 1117}},
         TA::Bit(TA::UnreadPart::Device), 0, 0},
        {"the expander's first request failing", {{"device", "hba0.exp0"}, {"count", 1}, {"error", 1117}}, 0,
         kBehindExpander, TA::Bit(TA::UnreadPart::MissedEnclosures)},
        {"the drive's second INQUIRY failing",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"start", 1}, {"count", 1}, {"error", 1117}}, 0, 0, 0},
        // The adapter's node: the iterator's two opens pass, the first
        // walk's fails. The second lists every drive and finds the
        // enclosure processor the first would have built an enclosure of.
        {"the adapter's node failing to open in the first walk",
         {{"device", "hba0"}, {"open", true}, {"open_error", 2}, {"start", 2}, {"count", 1}}, 0,
         TA::UnreadPart::Drives | TA::UnreadPart::Enclosures,
         TA::UnreadPart::Enclosures | TA::UnreadPart::MissedEnclosures},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseOverlay(json{{"faults", json::array({c.fault})}});
        TA::BeginCommandPass();
        StorageAdapterIterator iterator;
        ASSERT_EQ(iterator.csmiHbas.size(), 1u);
        const std::string adapter = *iterator.csmiHbas.begin();
        // The address the walk listed the drive at (as a drive or as not
        // answering); empty when it did not list it.
        const auto driveIn = [](const TA::DeviceTypeAddressMap& devices) {
            for (const auto& [code, addresses] : devices) {
                for (const std::string& address : addresses) {
                    if (TA::GetTransportAddressField(address, TA::TA_OWN_ID).find(sasText("hba0.d0")) !=
                        std::string::npos) {
                        return address;
                    }
                }
            }
            return std::string();
        };
        TA::DeviceTypeAddressMap first;
        TA::DiscoverUnmaskedPhysicalDevices(adapter, first);
        const std::string listedFirst = driveIn(first);
        EXPECT_EQ(listedFirst.empty() ? 0u : TA::UnreadParts(listedFirst), c.driveFirst);
        EXPECT_EQ(TA::UnreadParts(adapter), c.adapterFirst);
        TA::DeviceTypeAddressMap second;
        TA::DiscoverUnmaskedPhysicalDevices(adapter, second);
        const std::string drive = driveIn(second);
        ASSERT_FALSE(drive.empty());
        EXPECT_EQ(TA::UnreadParts(drive), 0u);
        EXPECT_EQ(TA::UnreadParts(adapter), c.adapterSecond);
    }
}

// A report of the controller's physical devices or logical drives that fails
// with the controller's own CHECK CONDITION lists nothing and leaves the
// controller read only in part (its physical devices are its drives and,
// perhaps, its boxes' expanders and processors); one that met unit
// attentions is sent again. A report that answered notes how many drives it
// names (the built-in controller's five, of its seven physical devices).
TEST_F(DeviceDiscoveryGiveUps, AFailedReportLeavesTheControllerReadInPart)
{
    const unsigned kDevices = TA::UnreadPart::Drives | TA::UnreadPart::SomeEnclosures;
    const struct Case {
        const char* name;
        json fault;
        unsigned int physical;
        unsigned int logical;
        // What the controller left unread.
        unsigned int parts;
        // The drives its report named; -1: no report answered.
        long drives = 5;
    } cases[] = {
        {"no fault", json(), 7, 2, 0},
        {"every physical report a CHECK CONDITION",
         {{"device", "ctrl0"}, {"scsi", 0xC3}, {"count", 0}, {"check_condition", kHardwareError}}, 0, 2, kDevices, -1},
        {"the physical report's second send a CHECK CONDITION",
         {{"device", "ctrl0"}, {"scsi", 0xC3}, {"start", 1}, {"count", 1}, {"check_condition", kHardwareError}}, 0, 2,
         kDevices, -1},
        {"every logical report a CHECK CONDITION",
         {{"device", "ctrl0"}, {"scsi", 0xC2}, {"count", 0}, {"check_condition", kHardwareError}}, 7, 0,
         TA::Bit(TA::UnreadPart::LogicalDrives)},
        {"three unit attentions on the physical report",
         {{"device", "ctrl0"}, {"scsi", 0xC3}, {"count", 3}, {"check_condition", kUnitAttention}}, 7, 2, 0},
        {"the logical report becoming ready once",
         {{"device", "ctrl0"}, {"scsi", 0xC2}, {"count", 1}, {"check_condition", kBecomingReady}}, 7, 2, 0},
        {"the physical report's task set full twice",
         {{"device", "ctrl0"}, {"scsi", 0xC3}, {"count", 2}, {"task_set_full", true}}, 7, 2, 0},
        {"the logical report busy once", {{"device", "ctrl0"}, {"scsi", 0xC2}, {"count", 1}, {"busy", true}}, 7, 2,
         0},
        // Answered as a command the controller does not have: an answer.
        {"the logical report an invalid operation code",
         {{"device", "ctrl0"}, {"scsi", 0xC2}, {"count", 0}, {"check_condition", kInvalidOperationCode}},
         7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseOverlay(c.fault.is_null() ? json::object() : json{{"faults", json::array({c.fault})}});
        TA::BeginCommandPass();
        StorageAdapterIterator iterator;
        ASSERT_EQ(iterator.arrayControllers.size(), 1u);
        const std::string controller = *iterator.arrayControllers.begin();
        TA::DeviceTypeAddressMap devices;
        EXPECT_EQ(TA::DiscoverUnmaskedPhysicalDevices(controller, devices), c.physical);
        Common::list<std::string> external;
        TA::LogicalDriveAddressMap local;
        EXPECT_EQ(TA::DiscoverLogicalDevices(controller, external, local), c.logical);
        EXPECT_EQ(TA::UnreadParts(controller), c.parts);
        EXPECT_EQ(TA::ListedCount(controller, TA::UnreadPart::Drives), c.drives);
    }
}

// An older-family controller whose command block the driver does not take
// (its return code) could not be asked: it stays an array controller that
// could not be read, not an adapter without a virtual SEP.
TEST_F(DeviceDiscoveryGiveUps, AnOlderFamilyControllerWhoseCommandBlockIsRefusedIsUnread)
{
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/sis_controller.json");
    StorageAdapterIterator iterator;
    std::string sis;
    for (const std::string& address : iterator.arrayControllers) {
        if (TA::GetTransportAddressField(address, TA::TA_PROTOCOL) == "2") sis = address;
    }
    ASSERT_FALSE(sis.empty());
    sim::storage::Fault refused;
    refused.device = "ctrl1";
    refused.signature = "AACAPI";
    refused.count = 0;
    refused.miniportReturn = 1;
    sim::Machine::Current().Storage().Faults().Add(refused);
    TA::BeginCommandPass();
    TA::TransportAddress fields;
    TA::ParseTransportAddress(sis, fields);
    bool unread = false;
    EXPECT_FALSE(TA::AACAPIDiscoverDevices(fields, &unread));
    EXPECT_TRUE(unread);
    EXPECT_TRUE(TA::HasAddressNotAnswered(TA::FormatTransportAddress(fields)));
}

} // namespace
