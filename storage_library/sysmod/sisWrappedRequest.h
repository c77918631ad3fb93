// A CDB for a device behind a SIS controller, wrapped in a CSMI SSP
// pass-through that travels as a BMIC write of opcode 0x68 to the controller.
#pragma once

#include <cstdint>

namespace Core {
namespace SysMod {

class DeviceNode;
struct DeviceIdentity;

// Sends the wrapped CDB to the controller (the parent's path, target and LUN).
// The SCSI status and sense passed out are the wrapped command's, or the
// controller's own when it failed the outer request; the result is the outer
// request's.
bool sendWrappedSSPRequest(DeviceNode& node, const DeviceIdentity& identity, uint32_t direction,
                           const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t dataLength,
                           unsigned char* sense, uint32_t senseLength, uint8_t* scsiStatus);

} // namespace SysMod
} // namespace Core
