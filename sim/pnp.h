// The Plug and Play tree of the simulated machine: the "pnp" section of the
// machine description.
//
//   "pnp": {
//     "devices": [
//       {
//         "instance_id": "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01\\4&2B41A3C1&0&0010",
//         "parent": "ACPI\\PNP0A08\\0",
//         "class": "SCSIAdapter",
//         "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
//         "description": "Vela Array Tarvik 72 Controller",
//         "manufacturer": "Vela",
//         "hardware_ids": ["PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01", ...],
//         "compatible_ids": ["PCI\\VEN_9005&DEV_028F&REV_01", ...],
//         "service": "VelaPqi",
//         "location": "PCI bus 94, device 0, function 0",
//         "ui_number": 3,
//         "present": true,
//         "driver": {"inf": "oem7.inf", "section": "VelaPqi_Inst", "version": "106.2.0.1004",
//                    "date": "03/18/2025", "provider": "Vela", "description": "...",
//                    "matching_id": "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A", "inbox": false},
//         "interfaces": [{"guid": "{2accfe60-c130-11d2-b082-00a0c91efb8b}", "path": "\\\\?\\pci#..."}],
//         "reboot_on_driver_update": false,
//         "driver_update_error": 0
//       }
//     ]
//   }
//
// Driver updates asked of the machine are recorded in "pnp"."driver_updates"
// and published driver packages in "pnp"."oem_infs", so they stay with the
// machine's state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim::pnp {

// Driver-node flag of a driver that ships with the operating system.
inline constexpr uint32_t kInboxDriverFlag = 0x00100000;

struct Driver {
    std::string inf;          // INF file name in the system's INF folder
    std::string section;      // install section
    std::string description;
    std::string manufacturer;
    std::string provider;
    std::string version;      // "a.b.c.d"
    std::string date;         // "MM/DD/YYYY"
    std::string matchingId;   // the device id the driver was chosen by
    uint32_t flags = 0;       // driver-node flags (kInboxDriverFlag for "inbox": true)
    uint32_t rank = 0;
};

struct Interface {
    std::string guid;
    std::string path;
};

struct Device {
    uint32_t devInst = 0;     // 1-based position in the description; stable for a machine
    std::string instanceId;
    std::string parent;       // instance id of the parent, "" for the root
    std::string className;
    std::string classGuid;
    std::string description;
    std::string friendlyName;
    std::string manufacturer;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string service;
    std::string location;
    std::optional<uint32_t> uiNumber;
    std::optional<uint32_t> busNumber;
    std::optional<uint32_t> address;
    bool present = true;
    std::optional<Driver> driver;
    std::vector<Interface> interfaces;
    bool rebootOnDriverUpdate = false;
    uint32_t driverUpdateError = 0; // non-zero: driver updates of this device fail with it
};

// The devices of the description, in description order, with lookups by
// node number, instance id and interface path (letter case ignored; the
// first device in description order wins) and of each node's children. A
// list is shared and never changes: the machine makes a new one when its
// devices change, so a list stays valid, and cheap to take, however long a
// caller keeps it.
class DeviceList {
public:
    using const_iterator = std::vector<Device>::const_iterator;
    DeviceList();
    explicit DeviceList(std::vector<Device> devices);

    const_iterator begin() const { return table_->devices.begin(); }
    const_iterator end() const { return table_->devices.end(); }
    size_t size() const { return table_->devices.size(); }
    bool empty() const { return table_->devices.empty(); }

    const Device* ByDevInst(uint32_t devInst) const;
    const Device* ByInstanceId(const std::string& instanceId) const;
    const Device* ByInterfacePath(const std::string& path) const;
    // The devices whose parent is the instance id (letter case ignored),
    // present or not, in description order.
    std::vector<const Device*> ChildrenOf(const std::string& parentInstanceId) const;

private:
    // Texts compared with letter case ignored.
    struct FoldedHash {
        size_t operator()(std::string_view text) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    template <typename Value>
    using FoldedMap = std::unordered_map<std::string_view, Value, FoldedHash, FoldedEqual>;
    // The keys are views of the devices' own texts, which never change once
    // the table is built.
    struct Table {
        std::vector<Device> devices;
        std::unordered_map<uint32_t, size_t> byDevInst;
        FoldedMap<size_t> byInstanceId;
        FoldedMap<size_t> byInterfacePath;
        FoldedMap<std::vector<size_t>> byParent;
    };
    std::shared_ptr<const Table> table_;
};

DeviceList Devices();
std::optional<Device> FindByDevInst(uint32_t devInst);
std::optional<Device> FindByInstanceId(const std::string& instanceId);

// Replaces the driver record of a device (a driver update that took place).
void SetDriver(const std::string& instanceId, const Driver& driver);

struct DriverUpdate {
    std::string hardwareId;
    std::string infPath;               // as the caller named it
    uint32_t flags = 0;
    std::vector<std::string> devices;  // instance ids the update applied to
    bool succeeded = false;
    uint32_t error = 0;
    bool reboot = false;
};
void RecordDriverUpdate(const DriverUpdate& update);
std::vector<DriverUpdate> DriverUpdates();

struct OemInf {
    std::string source;    // path the caller named
    std::string published; // "oemN.inf"
};
// Publishes a driver package: the same source path gets the same name again.
OemInf PublishOemInf(const std::string& source);
std::vector<OemInf> OemInfs();

} // namespace sim::pnp
