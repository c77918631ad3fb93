// The array controller's view of its logical drives' configuration and
// cache: the geometry, layout and SSD-caching fields of the logical-drive
// configuration record (BMIC 50h), Identify Logical Drive (BMIC 10h) with
// the drive's name and volume identifier, the per-drive acceleration map of
// the cache configuration status (BMIC C1h page 0) and the SSD-cache pair
// pages (BMIC C1h with unit byte 1: page 1 statistics, page 0 settings).
//
// A logical drive's "configuration" in the machine description (every key
// optional):
//   "configuration": {"name": "Logical Drive 1", "stripe_blocks": 512,
//                     "block_size": 512, "data_offset": 0,
//                     "accelerated": true, "signature": 0,
//                     "ssd_cache": {"role": "cache", "partner": 1,
//                                   "algorithm": 1, "write_policy": 3,
//                                   "requested_policy": 3, "policy_status": 0,
//                                   "line_size_kb": 64, "state": 1,
//                                   "dirty_lines": 0, "starting_dirty_lines": 0}}
// The logical drive's usable size is its "blocks".
#pragma once

#include "sim/json_reader.h"
#include "sim/storage/wire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sim::storage {

class ControllerModel;
struct NodeDescription;
struct ScsiExchange;

struct SsdCacheDescription {
    bool cacheDrive = true;  // "role": "cache" or "primary"
    uint16_t partner = 0;    // the pair's other logical-drive number
    uint8_t algorithm = 1;
    uint8_t writePolicy = 3;
    uint8_t requestedPolicy = 3;
    uint8_t policyStatus = 0;
    uint32_t lineSizeKb = 64;
    uint8_t state = 1;
    uint32_t dirtyLines = 0;
    uint32_t startingDirtyLines = 0;
};

struct VolumeConfigDescription {
    std::string name;  // empty: "Logical Drive <number + 1>"
    uint16_t stripeBlocks = 512;
    uint16_t blockSize = 512;
    uint64_t dataOffset = 0;
    bool accelerated = true;
    uint32_t signature = 0;  // 0: one made from the controller and the number
    std::optional<SsdCacheDescription> ssdCache;
};

VolumeConfigDescription LoadVolumeConfig(const std::optional<JsonReader>& reader);
// Only what differs from the defaults.
nlohmann::json SaveVolumeConfig(const VolumeConfigDescription& config);

// The configuration record's fields of the logical drive: signature,
// layout selector, drives for fault tolerance, block size, geometry, stripe
// size, block counts (64-bit fields beyond 32 bits) and the SSD-caching
// fields with their header length.
void PutVolumeConfiguration(const ControllerModel& self, const wire::Bytes& record, const NodeDescription& drive);
// The cache configuration status's map of logical drives the controller
// cache does not accelerate (written only when there is one).
void PutUnacceleratedDrives(const ControllerModel& self, const wire::Bytes& record);

// BMIC 10h: 512 bytes, the name at 30 (64 bytes, zero-padded) and the
// volume identifier at 102 (16 bytes); all zero for a number no logical
// drive has.
void IdentifyLogicalDrive(ControllerModel& self, ScsiExchange& x);
// BMIC C1h with unit byte 1 (but for page 3): 512 bytes for the logical drive in the low 16
// bits of the target; page 1 its pair's state (3), dirty lines (4) and the
// dirty lines when the flush started (108); page 0 the requested write
// policy (13) and its status (14). All zero for a drive without a pair.
void SsdCachePage(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
