// The records an array controller answers about itself: its feature pages
// (in the reply to BMIC 61h), subsystem information (66h), controller parameters (64h),
// cache configuration status (C1h), surface status (70h), monitor-and-
// performance status (72h) and expansion ability (59h), and the gates of the
// identify-controller reply that say which of them exist.
//
// Described under an array controller as "info" (every key optional):
//
//   "info": {"identify_flags": 5242880, "extended_length": 1024, "valid_length": 1024,
//            "extended_flags": 0, "extended_flags2": 0, "controller_mode": 0,
//            "max_physical_drives": 256, "feature_pages": [{"page": 1, "sub_page": 1, "data": [4]}],
//            "internal_ports": 2, "external_ports": 0, "current_power_mw": 14500,
//            "temperature": 52, "configured_mode": 0, "bypass_threshold": 0}
#pragma once

#include "sim/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim::wire {
class Bytes;
}

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct FeaturePageDescription {
    uint8_t page = 0;
    uint8_t subPage = 0;
    std::vector<uint8_t> data;
};

struct ControllerInfoDescription {
    // Identify controller: the flags word at 184 (bit 20: extended reply,
    // bit 22: expansion supported), the extended length at 240, the valid
    // length at 196, bits added to the extended flags words at 268 (bit 31,
    // feature pages, comes from the adapter's "feature_pages") and 286, the
    // mode byte at 292.
    uint32_t identifyFlags = 0x00500000;
    uint32_t extendedLength = 1024;
    uint32_t validLength = 1024;
    uint32_t extendedFlags = 0;
    uint32_t extendedFlags2 = 0;
    uint8_t controllerMode = 0;
    // Power management running (bit 10 of the word at 102).
    bool pmsRunning = false;
    // The drive limit the reply reports at 156 (0: the model's).
    uint16_t maxPhysicalDrives = 0;
    // Pages added to the feature-pages reply of a controller that has them.
    // Page 1 sub-page 1: cache operations supported; page 4 sub-page 1:
    // expansion supported.
    std::vector<FeaturePageDescription> featurePages = {{1, 1, {0x04, 0, 0, 0}}, {4, 1, {0x01, 0, 0, 0}}};
    // Subsystem information.
    uint8_t internalPorts = 2;
    uint8_t externalPorts = 0;
    uint32_t currentPowerMw = 14500;
    uint8_t temperature = 52;
    // Controller parameters: configured mode bits (byte 123) and the
    // large-write cache-bypass threshold (224).
    uint8_t configuredMode = 0;
    uint32_t bypassThreshold = 0;
    // Expansion ability: the ability bits (word 0: volume expansion, stripe
    // migration, RAID migration, volume extension in bits 0-3, powerless
    // transformation in bit 5) and the transformation parameter (word 4).
    uint32_t expansionAbilities = 0x0F;
    uint32_t expansionParameter = 0;
};

std::shared_ptr<const ControllerInfoDescription> LoadControllerInfo(const std::optional<JsonReader>& reader);
nlohmann::json SaveControllerInfo(const ControllerInfoDescription& info);

// Writes the gates of the description, and the extended drive maps of a
// controller above 128 drives, into an identify-controller reply.
void ApplyIdentifyGates(const ControllerModel& controller, const wire::Bytes& reply);

// Writes the described feature pages from `at` on; answers where they end.
size_t AppendFeaturePages(const ControllerModel& controller, const wire::Bytes& reply, size_t at);

void SenseSubsystemInformation(ControllerModel& self, ScsiExchange& x);
void SenseControllerParameters(ControllerModel& self, ScsiExchange& x);
void SenseCacheConfigStatus(ControllerModel& self, ScsiExchange& x);
void SenseSurfaceStatus(ControllerModel& self, ScsiExchange& x);
void SenseMnpStatus(ControllerModel& self, ScsiExchange& x);
void SenseExpansionAbility(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
