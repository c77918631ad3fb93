// The machine's SMBIOS table: the "smbios" section of the machine
// description, built into the raw firmware table that GetSystemFirmwareTable
// hands out for the 'RSMB' provider (an 8-byte header, then the structures:
// BIOS, system, baseboard, one processor record per socket, one system-slot
// record per slot, end of table).
//
//   "smbios": {
//     "major": 3, "minor": 2,
//     "bios": {"vendor": "Vela", "version": "VB48 v2.40", "release_date": "01/15/2026"},
//     "system": {"manufacturer": "Vela", "product": "Vela Rack Server Kaldro 48", "version": "",
//                "serial": "KLD48X00001", "sku": "KALDRO48-A", "family": "Rack"},
//     "baseboard": {"manufacturer": "Vela", "product": "Kaldro 48 System Board", "version": "A1",
//                   "serial": "VSB480G3Y07"},
//     "processors": ["Proc 1", "Proc 2"],
//     "slots": [{"designation": "PCIe Slot 1", "id": 1, "adapter": "ctrl0"},
//               {"designation": "PCIe Slot 2", "id": 2, "bus": 3, "device": 0, "function": 0,
//                "in_use": false, "type": 181, "width": 11}]
//   }
//
// Every key is optional. A slot that names a storage adapter takes that
// adapter's PCI location and is in use; "available": false leaves the
// machine without a readable table. Without the section the machine has a
// table of the defaults and no slots.
#pragma once

#include "sim/json_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

namespace storage {
struct StorageDescription;
}

struct SmbiosSlot {
    std::string designation;
    uint8_t type = 0xB5;     // PCI Express Gen 3 x8
    uint8_t width = 0x0B;    // 8x
    bool inUse = false;
    uint16_t id = 0;
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;      // 0..31
    uint8_t function = 0;    // 0..7
};

struct SmbiosDescription {
    bool available = true;
    uint8_t major = 3;
    uint8_t minor = 2;
    std::string biosVendor = "Vela";
    std::string biosVersion = "VB48 v2.40";
    std::string biosReleaseDate = "01/15/2026";
    std::string manufacturer = "Vela";
    std::string product = "Vela Rack Server Kaldro 48";
    std::string version;
    std::string serial = "KLD48X00001";
    std::string sku = "KALDRO48-A";
    std::string family = "Rack";
    std::string boardManufacturer = "Vela";
    std::string boardProduct = "Kaldro 48 System Board";
    std::string boardVersion = "A1";
    std::string boardSerial = "VSB480G3Y07";
    std::vector<std::string> processors = {"Proc 1"};
    std::vector<SmbiosSlot> slots;
};

// Reads the section strictly; slots that name an adapter look it up in
// storage (null: no storage section). Throws sim::MachineError with the path.
SmbiosDescription ReadSmbios(const JsonReader& section, const storage::StorageDescription* storage);

// The raw table as the firmware-table call returns it; empty when the
// description marks the table unavailable.
std::vector<uint8_t> BuildSmbiosTable(const SmbiosDescription& description);

} // namespace sim
