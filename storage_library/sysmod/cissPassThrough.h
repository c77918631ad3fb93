// The CISS pass-through miniport request of the maker's array-controller
// drivers: one CDB to an 8-byte LUN address.
#pragma once

#include <cstdint>

namespace Core {
namespace SysMod {

class DeviceNode;
class MiniportRequest;

// Sends the CDB (at most 16 bytes) with dataLength bytes of data. True when the
// I/O control succeeded and the driver's ReturnCode is 0; then the data (for
// In and InOut), the SCSI status, the command status and up to 40 sense bytes
// are passed back. The request carries its own fixed timeout.
bool CISSPassThrough(MiniportRequest& request, DeviceNode& node, const unsigned char lunAddress[8],
                     uint32_t direction, const unsigned char* cdb, uint8_t cdbLength, uint32_t timeout,
                     void* data, uint32_t dataLength, unsigned char* sense, uint32_t senseLength,
                     uint8_t* scsiStatus, uint16_t* commandStatus);

} // namespace SysMod
} // namespace Core
