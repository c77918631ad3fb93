// Requests of the SIS controllers' "AACAPI" interface: a SCSI request block
// to a path, target and LUN; the value request; the adapter query.
#pragma once

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

class DeviceNode;

// One CDB (at most 16 bytes) to path, target and LUN. True when the I/O
// control succeeded and the request block's status is success or a short
// transfer; the SCSI status, the SRB status and the sense data are passed out
// whenever the I/O control succeeded.
bool AACAPISCSIRequest(DeviceNode& node, uint8_t path, uint8_t target, uint8_t lun, uint8_t cdbLength,
                       const unsigned char* cdb, uint32_t* transferredLength, void* data, uint32_t dataLength,
                       uint32_t direction, uint32_t* senseLengthOut, unsigned char* sense, uint32_t senseLength,
                       uint8_t* scsiStatus, uint8_t* srbStatus);

// The value request to the controller at the address; opens and closes the
// address's node itself. True when the driver answers ReturnCode 1.
bool AACAPIRequest(const std::string& address, uint32_t value);

// The adapter query that opens the AACAPI address discovery. True when the
// opening request succeeded; the two reply values are handed back only when
// every request of the query succeeded.
bool AACAPIAdapterQuery(DeviceNode& node, uint64_t* firstValue, uint64_t* secondValue);

} // namespace SysMod
} // namespace Core
