// What the own id and the parent id of a transport address say about how to
// reach the device: a CISS LUN address, a SCSI path/target/LUN, or a CSMI port
// and SAS address.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/csmiRequests.h"

namespace Core {
namespace SysMod {

struct DeviceIdentity {
    unsigned char lunAddress[8] = {};
    bool lunValid = false;
    uint8_t path = 0xFF;
    uint8_t target = 0xFF;
    uint8_t lun = 0xFF;
    bool ownIsSCSI = false;
    CSMIAddress csmi = {};
    bool csmiValid = false;
    uint8_t parentPath = 0xFF;
    uint8_t parentTarget = 0xFF;
    uint8_t parentLun = 0xFF;
};

// Decodes the own id (field 21) and parent id (field 24); an expander takes
// its LUN address from its parent.
DeviceIdentity decodeDeviceIdentity(const std::string& ownId, const std::string& parentId,
                                    const std::string& deviceType);

// The 8-byte LUN address of a "BMIC:<n>" id: logical-volume addressing.
void bmicLunAddress(uint16_t number, unsigned char lunAddress[8]);

// true when text begins with prefix (case included).
bool startsWith(const std::string& text, const char* prefix);

} // namespace SysMod
} // namespace Core
