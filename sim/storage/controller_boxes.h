// The array controller's answers about its drive boxes and about the
// inquiry data of the devices behind it.
//
// - Sense bus parameters (65h, read): the target's low byte is the bus at
//   which the controller reports a box (the box index, 0 to 255), the next
//   byte the box on that bus (only box 0 is modelled); higher target bytes
//   are refused. The 1536-byte reply of a box carries its identity (vendor
//   8, product 16, firmware 32, present 36, box number 105, serial 268),
//   status bits (faults 107, temperature 108, monitored 109), flags (128,
//   bit 0 external), connector (214), drive map (32-drive form at 200, 128
//   at 232, the extended map at the offset stored at 407), bays (266), its
//   expanders (count 267, indexes 373), the devices on its bus (count 324,
//   type codes 325, indexes 341: SEPs code 1, expanders code 2), its paths
//   (present 423, failed 424, active 425, connectors 426, boxes 442, long
//   names 1210) and the real length (412). A bus without a box answers all
//   zero.
//   The backplanes of the boxes on buses 0 and 1 carry the NVRAM devices
//   with I2C ids 4 and 5, from which the controller learns the box's bay
//   count: a box there reports its bays only while that NVRAM device is
//   present, and the NVRAM flash takes a non-zero bay count as the device's
//   presence.
// - Special inquiry (92h, read): the controller's copy of a device's
//   inquiry data, addressed as identify physical drive (low byte of the
//   drive index in CDB byte 2, high byte in byte 9): the standard inquiry
//   data from offset 14, the device type at 280, the serial number at 284
//   and the maker's own vendor, product and revision at 554, 562 and 578.
//   An index with no device is refused.
// - The box fields of identify physical drive: connector (112), box number
//   (114), box index (1220, 255 outside any box), paths (1736 to 1958) and
//   the connection numbers of the ports they leave from (1947-1950: the
//   port's position in the controller's port list, 0xFF unused).
#pragma once

#include "sim/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::wire {
class Bytes;
}

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;
struct NodeDescription;

// One path through which the controller reaches a box.
struct BoxPathDescription {
    std::string port;      // 2-character connector
    std::string longPort;  // long connector name, up to 8 characters
    uint8_t box = 0;       // box number on that path
    bool failed = false;
};

// What a box of an array controller reports about itself, beyond its
// identity and its devices: "index", "bays", "port", "long_port",
// "external", "flags", "monitored", "faults", "temperature", "paths"
// [{"port", "long_port", "box", "failed"}] and "active_path".
struct BoxDescription {
    uint8_t index = 0;        // the bus at which the controller reports it
    uint8_t bays = 0;         // 0: the highest bay of its drives
    std::string port;         // empty: the controller's port of the same position (modulo their number)
    std::string longPort;     // long connector name of the active path without paths
    bool external = false;
    uint16_t flags = 0;       // further flag bits (0x6000: cabling not recommended)
    uint8_t monitored = 0;    // bit 0 fans, 1 temperature, 3 redundant power
    uint8_t faults = 0;       // bit 0 fan failure, 3 power degraded, 4 fan degraded
    uint8_t temperature = 0;  // bit 0 warning, 1 critical
    std::vector<BoxPathDescription> paths;  // paths 0 to 7 as listed
    uint8_t activePath = 0;
};

// Reads a box's fields; the index defaults to the box's position among its
// controller's boxes.
BoxDescription LoadBox(const JsonReader& reader, uint8_t position);
// The index and every field that differs from its default.
nlohmann::json SaveBox(const BoxDescription& box);

// BMIC handlers (entered into ControllerModel::BmicTable()).
void SenseBusParameters(ControllerModel& self, ScsiExchange& x);  // 65h
void SpecialInquiry(ControllerModel& self, ScsiExchange& x);      // 92h

// Fills the box fields of a device's identify-physical-drive reply.
void FillIdentifyBoxFields(const ControllerModel& self, const NodeDescription& device, bool expander,
                           const wire::Bytes& reply);

} // namespace sim::storage
