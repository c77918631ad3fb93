// Every route a command takes to a device remembers a time-out for the
// device, whether its I/O control failed as timed out or its reply said so:
// the device is not asked again in the pass, and is asked again in the next.
// And every probe of the inventory that gives up on a device, whatever
// failed, leaves the device not read in the pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/commands/nvmeFirmwareMiniport.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/sysmod/adapterVolumes.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/diskProbes.h"
#include "storage_library/sysmod/requestRecords.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

namespace TA = Core::SysMod;
using nlohmann::json;

class RouteTimeOuts : public simtest::MachineTest {
protected:
    static const sim::storage::NodeDescription& node(const char* id)
    {
        return *sim::Machine::Current().Storage().Description().Find(id);
    }
    // The disk's address as the adapter walk builds it: the disk's own
    // instance id (the node's is its adapter's), the path of its disk
    // interface and what the disk tells of itself.
    static std::string disk(const char* id)
    {
        TA::TransportAddress adapter{};
        adapter[TA::TA_INSTANCE_ID] = node(id).adapter->instanceId;
        Common::list<std::string> disks;
        TA::DiscoverAdapterVolumes(TA::FormatTransportAddress(adapter), disks);
        const std::string path = sim::storage::StorageMachine::DiskInterfacePath(node(id));
        for (const std::string& address : disks) {
            if (TA::GetTransportAddressField(address, TA::TA_NODE_PATH) == path) return address;
        }
        return std::string();
    }
    // A device reached through an adapter's port with the protocol and own id.
    static std::string behind(const char* adapter, const char* protocol, const std::string& ownId,
                              const std::string& parentId = "")
    {
        TA::TransportAddress fields{};
        fields[TA::TA_NODE_PATH] = "\\\\.\\Scsi" + std::to_string(node(adapter).scsiPort) + ":";
        fields[TA::TA_PROTOCOL] = protocol;
        fields[TA::TA_OWN_ID] = ownId;
        fields[TA::TA_PARENT_ID] = parentId;
        return TA::FormatTransportAddress(fields);
    }
    static std::string sasId(const char* id)
    {
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(node(id).sasAddress));
        return std::string("CSMI:0:") + text;
    }
};

// An INQUIRY through the address's route; true when the device answered GOOD
// and the controller completed it (its command status, which only the CISS
// routes report, is 0).
bool inquiry(const std::string& address)
{
    using namespace Interface::SysMod::Command;
    const std::shared_ptr<const TA::TransportAddress> fields = TA::ParsedTransportAddress(address);
    TA::DeviceNode node(*fields, false);
    unsigned char data[96] = {};
    unsigned char sense[32] = {};
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 96, 0};
    uint32_t dataLength = sizeof(data);
    uint32_t senseLength = sizeof(sense);
    uint32_t lastError = 0;
    uint8_t scsiStatus = 0;
    uint16_t commandStatus = 0;
    const bool sent = TA::SendSCSIPassThrough(
        &lastError, node, TA::protocolNumber((*fields)[TA::TA_PROTOCOL]), (*fields)[TA::TA_OWN_ID],
        (*fields)[TA::TA_PARENT_ID], (*fields)[TA::TA_DEVICE_TYPE], static_cast<uint32_t>(EnTransferDirection::In),
        cdb, sizeof(cdb), data, dataLength, 0, sense, senseLength, &scsiStatus, &commandStatus);
    return sent && scsiStatus == 0 && commandStatus == 0;
}

class NoNvmeCommands : public NVMEDevice {
public:
    bool send(NVMECommand&) override { return false; }
};

// Each route's command to a device whose answer comes once, an hour late:
// the command fails; sent again in the same pass it fails too, at once,
// although the device would now answer; in the next pass it is answered.
TEST_F(RouteTimeOuts, EveryRouteRemembersALateAnswerForItsDevice)
{
    const uint32_t hour = 3600000;
    const std::string sasDisk = disk("hba0.d0");
    const std::string nvmeDisk = disk("nvme0.ns0");
    ASSERT_FALSE(sasDisk.empty());
    ASSERT_FALSE(nvmeDisk.empty());
    struct Case {
        const char* route;
        json fault;
        std::function<bool()> send; // true: the device's answer came
    };
    const Case cases[] = {
        {"disk control (geometry)",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_DISK_GET_DRIVE_GEOMETRY}, {"delay_ms", hour}},
         [&] {
             TA::VolumeGeometryRecord geometry;
             TA::ReadVolumeGeometry(sasDisk, geometry);
             return geometry.validFlags == 0x1FF;
         }},
        {"SCSI pass-through on the disk (READ CAPACITY)",
         {{"device", "hba0.d0"}, {"scsi", 0x9E}, {"delay_ms", hour}},
         [&] {
             TA::VolumeGeometryRecord geometry;
             TA::ReadVolumeGeometry(sasDisk, geometry);
             return geometry.validFlags == 0x1FF;
         }},
        {"disk layout",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_DISK_GET_DRIVE_LAYOUT_EX}, {"delay_ms", hour}},
         [&] {
             // The layout first, then the disk's size: both or neither.
             Common::list<TA::DiskExtentRecord> partitions;
             TA::ReadDiskPartitions(sasDisk, partitions);
             TA::VolumeGeometryRecord geometry;
             TA::ReadVolumeGeometry(sasDisk, geometry);
             return geometry.validFlags == 0x1FF;
         }},
        {"storage property query of a disk",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"delay_ms", hour}},
         [&] {
             // Late or not, the disk is listed: as not answering, or as it
             // describes itself.
             Common::list<std::string> found;
             const std::string instanceId = TA::GetTransportAddressField(sasDisk, TA::TA_INSTANCE_ID);
             if (!TA::DiscoverDiskVolume(instanceId, found) || found.size() != 1) {
                 ADD_FAILURE() << "the disk is not listed";
                 return false;
             }
             return TA::GetTransportAddressField(found.front(), TA::TA_STATUS) != TA::kNotAnswering;
         }},
        {"storage property query of an NVMe drive",
         {{"device", "nvme0.ns0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"delay_ms", hour}},
         [&] {
             Operations::NVMeIdentifyBuffer identify;
             return Operations::queryNVMeIdentifyController(identify, nvmeDisk);
         }},
        {"firmware request of an NVMe drive",
         {{"device", "nvme0"}, {"signature", "FIRMWARE"}, {"delay_ms", hour}},
         [&] {
             TA::TransportAddress fields = *TA::ParsedTransportAddress(nvmeDisk);
             fields[TA::TA_NODE_PATH] = "\\\\.\\Scsi" + std::to_string(node("nvme0").scsiPort) + ":";
             const std::vector<unsigned char> image(64, 0xA5);
             WindowsSDK10NVMEFirmwareDownload download(TA::FormatTransportAddress(fields), image.data(), 16, 16);
             NoNvmeCommands none;
             return download.send(none);
         }},
        {"CISS pass-through, command status time-out in the reply",
         {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}},
         [] { return inquiry(behind("ctrl0", "1", "CISS:0000000000000041", "CISS:0000000000000000")); }},
        {"AACAPI request, SRB time-out in the reply",
         {{"device", "ctrl0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}},
         [] { return inquiry(behind("ctrl0", "2", "SCSI:0:0:0")); }},
        {"AACAPI request, SRB command time-out in the reply",
         {{"device", "ctrl0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}, {"srb_status", 0x0B}},
         [] { return inquiry(behind("ctrl0", "2", "SCSI:0:0:0")); }},
        {"CSMI request wrapped in an AACAPI request, SRB time-out in the reply",
         {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}},
         [] { return inquiry(behind("ctrl0", "2", "CISS:0000000000000041", "SCSI:0:0:0")); }},
        {"CSMI request wrapped in an AACAPI request, SRB command time-out in the reply",
         {{"device", "ctrl0.d0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}, {"srb_status", 0x0B}},
         [] { return inquiry(behind("ctrl0", "2", "CISS:0000000000000041", "SCSI:0:0:0")); }},
        {"CSMI SSP pass-through, return code in the reply",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"delay_ms", hour}, {"late_in_reply", true}},
         [] { return inquiry(behind("hba0", "3", sasId("hba0.d0"))); }},
        {"CSMI SSP pass-through, failed I/O control",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"delay_ms", hour}},
         [] { return inquiry(behind("hba0", "3", sasId("hba0.d0"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        UseOverlay({{"faults", json::array({c.fault})}});
        TA::BeginCommandPass();
        EXPECT_FALSE(c.send()) << "late";
        EXPECT_FALSE(c.send()) << "asked again in the pass";
        TA::BeginCommandPass();
        EXPECT_TRUE(c.send()) << "the next pass";
    }
    TA::BeginCommandPass();
}

// The disk walk lists a disk whose node does not open, or whose number or
// description request fails however it fails (a time-out, an I/O error, a
// disk that is gone, a refusal), as not answering, with its instance id, for
// the inventory to name it. A disk that refuses the optional device id query
// is listed as it describes itself.
TEST_F(RouteTimeOuts, TheDiskWalkListsADiskThatDoesNotAnswer)
{
    const uint32_t hour = 3600000;
    const struct Case {
        const char* name;
        const char* id;
        json fault;
        bool listed;
        bool notAnswering;
    } cases[] = {
        {"SAS disk, every query held", "hba0.d0",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"delay_ms", hour}, {"count", 0}}, true,
         true},
        {"NVMe drive, every query held", "nvme0.ns0",
         {{"device", "nvme0.ns0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"delay_ms", hour}, {"count", 0}}, true,
         true},
        {"NVMe drive, its number held", "nvme0.ns0",
         {{"device", "nvme0.ns0"}, {"ioctl", IOCTL_STORAGE_GET_DEVICE_NUMBER}, {"delay_ms", hour}}, true, true},
        {"NVMe drive, every request an I/O error", "nvme0.ns0",
         {{"device", "nvme0.ns0"}, {"error", 1117}, {"count", 0}}, true, true},
        {"SAS disk, every query of a disk that is gone", "hba0.d0",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 55}, {"count", 0}}, true, true},
        {"SAS disk, the device id query refused", "hba0.d0",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 50}, {"count", 1}}, true,
         false},
        // Refused or not opened, a disk that could not be read is listed too,
        // for the inventory to name it.
        {"SAS disk, every query refused", "hba0.d0",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 50}, {"count", 0}}, true,
         true},
        {"NVMe drive, its node not opened", "nvme0.ns0",
         {{"device", "nvme0.ns0"}, {"open", true}, {"open_error", 5}, {"count", 1}}, true, true},
        {"SAS disk, its number refused", "hba0.d0",
         {{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_GET_DEVICE_NUMBER}, {"error", 1}, {"count", 1}}, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Machine::UseDefault();
        const std::string instanceId = TA::GetTransportAddressField(disk(c.id), TA::TA_INSTANCE_ID);
        ASSERT_FALSE(instanceId.empty());
        UseOverlay({{"faults", json::array({c.fault})}});
        TA::BeginCommandPass();
        Common::list<std::string> found;
        EXPECT_EQ(TA::DiscoverDiskVolume(instanceId, found), c.listed);
        ASSERT_EQ(found.size(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        EXPECT_EQ(TA::GetTransportAddressField(found.front(), TA::TA_INSTANCE_ID), instanceId);
        EXPECT_EQ(TA::GetTransportAddressField(found.front(), TA::TA_STATUS) == TA::kNotAnswering, c.notAnswering);
        // What the disk tells of itself comes only with its answer.
        EXPECT_EQ(TA::GetTransportAddressField(found.front(), TA::TA_PRODUCT_IDENTITY).empty(), c.notAnswering);
    }
    TA::BeginCommandPass();
}

// A probe that gives up on what it set out to read, however its request
// failed (refused, failed by the disk, a CHECK CONDITION, the driver's CSMI
// return code), leaves the device it asked not read in the pass, for the
// inventory to name it: the NVMe queries of a drive, the disk probes of a
// volume, the CSMI requests of the adapter walk. A status that a retry clears
// (a unit attention, a disk becoming ready), or a disk refusing a command it
// does not take, is an answer: the device is read.
TEST_F(RouteTimeOuts, EveryProbeThatGivesUpLeavesItsDeviceNotRead)
{
    const std::string nvmeDisk = disk("nvme0.ns0");
    const std::string sasDisk = disk("hba0.d0");
    ASSERT_FALSE(nvmeDisk.empty());
    ASSERT_FALSE(sasDisk.empty());
    const auto on = [](const char* device, json fault) {
        fault["device"] = device;
        return fault;
    };
    const auto checkCondition = [](int key, int asc, int ascq, int count) {
        return json{{"scsi", 0x9E}, {"check_condition", {{"key", key}, {"asc", asc}, {"ascq", ascq}}}, {"count", count}};
    };
    // The NVMe query of the drive, which reads its data or not.
    const auto nvmeQuery = [&nvmeDisk](auto query, auto buffer, bool read) {
        return [query, buffer, read, &nvmeDisk]() mutable {
            EXPECT_EQ(query(buffer, nvmeDisk), read);
            return nvmeDisk;
        };
    };
    const auto geometry = [](const std::string& address) {
        return [address] {
            TA::VolumeGeometryRecord record;
            TA::ReadVolumeGeometry(address, record);
            return address;
        };
    };
    const auto layout = [](const std::string& address) {
        return [address] {
            Common::list<TA::DiskExtentRecord> partitions;
            TA::ReadDiskPartitions(address, partitions);
            return address;
        };
    };
    // The disk walk's address of the disk, whose device id query is refused
    // (with the fault of the row on its identification page).
    const auto listed = [](const std::string& address) {
        return [address] {
            Common::list<std::string> found;
            TA::DiscoverDiskVolume(TA::GetTransportAddressField(address, TA::TA_INSTANCE_ID), found);
            EXPECT_EQ(found.size(), 1u);
            return found.empty() ? std::string() : found.front();
        };
    };
    const auto page83 = [](int key, int asc, int count) {
        return json::array({{{"device", "hba0.d0"}, {"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 50},
                             {"count", 1}},
                            {{"device", "hba0.d0"}, {"scsi", 0x12},
                             {"check_condition", {{"key", key}, {"asc", asc}, {"ascq", 0}}}, {"count", count}}});
    };
    // The walk's address of the adapter of the list.
    const auto walked = [](Common::list<std::string> StorageAdapterIterator::*list) {
        return [list] {
            StorageAdapterIterator iterator;
            return (iterator.*list).size() == 1 ? (iterator.*list).front() : std::string();
        };
    };
    const auto csmiReturn = [](const char* signature, int start) {
        return json{{"signature", signature}, {"miniport_return", 1}, {"start", start}, {"count", 1}};
    };
    const struct Case {
        const char* what;
        json fault; // one, several (an array), or none (null)
        std::function<std::string()> probe; // the address of the device it read
        bool notRead;
    } cases[] = {
        {"NVMe identify controller query refused", on("nvme0.ns0", {{"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 50}}),
         nvmeQuery(&Operations::queryNVMeIdentifyController, Operations::NVMeIdentifyBuffer(), false), true},
        {"NVMe identify namespace query refused", on("nvme0.ns0", {{"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 87}}),
         nvmeQuery(&Operations::queryNVMeIdentifyNamespace, Operations::NVMeIdentifyBuffer(), false), true},
        {"NVMe health log query refused", on("nvme0.ns0", {{"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 1}}),
         nvmeQuery(&Operations::queryNVMeHealthLog, Operations::NVMeHealthLogBuffer(), false), true},
        {"NVMe health log query answered", json(),
         nvmeQuery(&Operations::queryNVMeHealthLog, Operations::NVMeHealthLogBuffer(), true), false},
        {"disk geometry refused", on("nvme0.ns0", {{"ioctl", IOCTL_DISK_GET_DRIVE_GEOMETRY}, {"error", 50}}),
         geometry(nvmeDisk), true},
        {"disk length refused", on("hba0.d0", {{"ioctl", IOCTL_DISK_GET_LENGTH_INFO}, {"error", 87}}), geometry(sasDisk),
         true},
        {"disk alignment query refused", on("hba0.d0", {{"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 1}}),
         geometry(sasDisk), true},
        {"READ CAPACITY (16) refused", on("nvme0.ns0", {{"scsi", 0x9E}, {"error", 50}}),
         geometry(nvmeDisk), true},
        {"READ CAPACITY (16) hardware error", on("nvme0.ns0", checkCondition(4, 0x44, 0, 0)), geometry(nvmeDisk),
         true},
        {"READ CAPACITY (16) medium error", on("hba0.d0", checkCondition(3, 0x11, 0, 0)), geometry(sasDisk), true},
        {"READ CAPACITY (16) unit attention every time", on("nvme0.ns0", checkCondition(6, 0x29, 0, 0)),
         geometry(nvmeDisk), true},
        {"READ CAPACITY (16) unit attention once, cleared by the retry", on("nvme0.ns0", checkCondition(6, 0x29, 0, 1)),
         geometry(nvmeDisk), false},
        {"READ CAPACITY (16) while the disk becomes ready, cleared by the retry",
         on("hba0.d0", checkCondition(2, 0x04, 0x01, 2)), geometry(sasDisk), false},
        {"READ CAPACITY (16) once while the disk is not ready, cleared by the retry",
         on("nvme0.ns0", checkCondition(2, 0x04, 0, 1)), geometry(nvmeDisk), false},
        {"READ CAPACITY (16) while the disk stays not ready", on("hba0.d0", checkCondition(2, 0x04, 0x01, 0)),
         geometry(sasDisk), true},
        {"READ CAPACITY (16) not taken by the disk", on("nvme0.ns0", checkCondition(5, 0x20, 0, 0)),
         geometry(nvmeDisk), false},
        {"disk layout refused", on("nvme0.ns0", {{"ioctl", IOCTL_DISK_GET_DRIVE_LAYOUT_EX}, {"error", 50}}),
         layout(nvmeDisk), true},
        {"disk layout not taken by the driver", on("hba0.d0", {{"ioctl", IOCTL_DISK_GET_DRIVE_LAYOUT_EX}, {"error", 1}}),
         layout(sasDisk), true},
        {"disk's identification page failing with a hardware error", page83(4, 0x44, 0), listed(sasDisk), true},
        {"disk's identification page answered after a unit attention", page83(6, 0x29, 1), listed(sasDisk), false},
        {"disk that keeps no identification page", page83(5, 0x24, 0), listed(sasDisk), false},
        {"host bus adapter's miniport property query refused",
         on("hba0", {{"ioctl", IOCTL_STORAGE_QUERY_PROPERTY}, {"error", 50}}), walked(&StorageAdapterIterator::csmiHbas),
         true},
        {"host bus adapter's CSMI driver information return code", on("hba0", csmiReturn("CSMIALL", 0)),
         walked(&StorageAdapterIterator::csmiHbas), true},
        {"host bus adapter's CSMI controller status return code", on("hba0", csmiReturn("CSMIALL", 1)),
         walked(&StorageAdapterIterator::csmiHbas), true},
        {"host bus adapter's CSMI configuration return code", on("hba0", csmiReturn("CSMIALL", 2)),
         walked(&StorageAdapterIterator::csmiHbas), true},
        {"controller's CSMI driver information return code", on("ctrl0", csmiReturn("CSMIALL", 0)),
         walked(&StorageAdapterIterator::arrayControllers), true},
        {"controller's CSMI configuration return code", on("ctrl0", csmiReturn("CSMIALL", 2)),
         walked(&StorageAdapterIterator::arrayControllers), true},
        {"controller's CSMI requests answered", json(), walked(&StorageAdapterIterator::arrayControllers), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault acts on every request it names unless the row says otherwise.
        json faults = c.fault.is_array() ? c.fault : json::array();
        if (c.fault.is_object()) {
            faults.push_back(c.fault);
            if (!c.fault.contains("count")) faults.back()["count"] = 0;
        }
        UseOverlay({{"faults", faults}});
        TA::BeginCommandPass();
        const std::string address = c.probe();
        ASSERT_FALSE(address.empty());
        EXPECT_EQ(TA::HasAddressNotAnswered(address), c.notRead);
    }
    TA::BeginCommandPass();
}

// A drive behind the host bus adapter whose INQUIRY of the walk the driver
// reports late in its reply is listed as not answering, as one whose
// request failed as timed out is.
TEST_F(RouteTimeOuts, TheCsmiWalkListsADriveReportedLateInTheReply)
{
    for (const bool inReply : {false, true}) {
        SCOPED_TRACE(inReply ? "in the reply" : "failed I/O control");
        json fault = {{"device", "hba0.d0"}, {"scsi", 0x12}, {"delay_ms", 3600000}};
        if (inReply) fault["late_in_reply"] = true;
        UseOverlay({{"faults", json::array({fault})}});
        TA::BeginCommandPass();
        StorageAdapterIterator iterator;
        ASSERT_FALSE(iterator.csmiHbas.empty());
        TA::DeviceTypeAddressMap devices;
        TA::DiscoverUnmaskedPhysicalDevices(*iterator.csmiHbas.begin(), devices);
        ASSERT_EQ(devices[7].size(), 1u);
        EXPECT_EQ(TA::GetTransportAddressField(*devices[7].begin(), TA::TA_OWN_ID), sasId("hba0.d0"));
        EXPECT_TRUE(TA::HasAddressNotAnswered(*devices[7].begin()));
        EXPECT_EQ(devices[0].size(), 1u) << "the drive beside it";
    }
    TA::BeginCommandPass();
}

} // namespace
