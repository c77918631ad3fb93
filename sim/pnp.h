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
//         "description": "Vela Array P840 Controller",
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
#include <optional>
#include <string>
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

// Every device of the description, in description order.
std::vector<Device> Devices();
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
