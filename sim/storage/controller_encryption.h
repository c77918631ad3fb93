// Data-at-rest encryption of the simulated array controller: its description
// (the "encryption" object of an array controller), the identify-controller
// fields that carry it, its feature page and the encryption sense pages
// (BMIC 1Eh, the page number in the CDB's target field).
//
//   "encryption": {
//     "capabilities": 65,          feature-page bits: 0 supported, 1 key-manager
//                                  mode conversion, 2 GLIMBO mixing, 3 acoustics
//                                  mixing, 4 dynamic roles, 5 skip controller
//                                  password, 6 feature breakout
//     "status_flags": 131077,      identify word 282
//     "mode": 0,                   0 bypass, 1 alternating, 2 no bypass, 3 none
//     "recovery_question": "...",  page 3
//     "local_key_cache": {"flags": 7, "retry_attempts": 5, "retry_interval": 30, "persistent": true},
//     "boot_password_status": 0,   page 6 (16-bit status word)
//     "password_status": {"valid": 1, "crypto_attempts": 3, "crypto_lockout_seconds": 0,
//                         "user_attempts": 3, "user_lockout_seconds": 0},
//     "key_manager": {"retrieval": 3, "connection": 1},
//     "boot_status": {"code": 1, "disabled": 0},
//     "initial_kek": {"ikek": 3, "reset": 0, "controller_key": 0},
//     "features_enabled": 16777215
//   }
//
// Without the object the controller has no encryption: the capability bits
// are clear and it refuses the encryption pages.
#pragma once

#include "sim/json_reader.h"
#include "sim/storage/wire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct NodeDescription;
struct ScsiExchange;

struct EncryptionDescription {
    uint8_t capabilities = 0;
    uint32_t statusFlags = 0;
    uint8_t mode = 3;
    std::string recoveryQuestion;
    uint32_t keyCacheFlags = 0;
    uint16_t keyCacheRetryAttempts = 0;
    uint16_t keyCacheRetryInterval = 0;
    bool keyCachePersistent = false;
    uint16_t bootPasswordStatus = 0;
    uint32_t passwordStatusValid = 0;
    uint32_t cryptoAttempts = 0;
    uint32_t cryptoLockoutSeconds = 0;
    uint32_t userAttempts = 0;
    uint32_t userLockoutSeconds = 0;
    uint8_t keyRetrieval = 0;
    uint8_t keyManagerConnection = 0;
    uint32_t bootStatusCode = 0;
    uint8_t drivesDisabled = 0;
    uint8_t initialKek = 0;
    uint8_t initialKekReset = 0;
    uint8_t initialControllerKey = 0;
    uint32_t featuresEnabled = 0;
};

std::optional<EncryptionDescription> LoadEncryption(const std::optional<JsonReader>& reader);
nlohmann::json SaveEncryption(const EncryptionDescription& encryption);

// The identify-controller fields of the encryption: the capability byte at
// 126, the status flags at 282 and the mode bits 0-1 of the word at 286.
void FillEncryptionIdentify(const NodeDescription& node, const wire::Bytes& identify);
// Page 7 sub-page 1 of the feature pages, header included.
std::vector<uint8_t> EncryptionFeaturePage(const NodeDescription& node);
// BMIC 1Eh.
void SenseEncryption(ControllerModel& self, ScsiExchange& x);

} // namespace sim::storage
