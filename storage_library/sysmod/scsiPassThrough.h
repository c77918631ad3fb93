// The bottom of the transport: the router that sends a CDB, an SMP frame or an
// ATA task file to the device named by a transport address through the
// interface of the driver that owns it, and the bus rescan.
#pragma once

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

class DeviceNode;

// Protocol numbers of address field 20: the driver interface of a device.
enum Protocol : uint16_t {
    PROTOCOL_CISS = 0,
    PROTOCOL_CISS_PQI = 1,
    PROTOCOL_SIS = 2,
    PROTOCOL_CSMI = 3,
    PROTOCOL_CSMI_PQI = 4,
    PROTOCOL_SCSI = 5,
    PROTOCOL_ESX_ZVSA = 7,
    PROTOCOL_ESX_PQI = 8,
    PROTOCOL_NONE = 9,
};

// The protocol number of an address's field 20 (decimal, 16 bits).
uint16_t protocolNumber(const std::string& field);
// The name under which a protocol is traced ("CISS", "SIS", ..., "Unknown").
const char* protocolName(uint16_t protocol);

// Sends the CDB by the protocol's route. dataLength receives the bytes the
// device returned on the CSMI routes; senseLength is reduced to the sense
// area on the SCSI route. commandStatus may be null; only the CISS routes
// write it.
bool SendSCSIPassThrough(uint32_t* lastError, DeviceNode& node, uint16_t protocol, const std::string& ownId,
                         const std::string& parentId, const std::string& deviceType, uint32_t direction,
                         const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength,
                         uint32_t timeout, unsigned char* sense, uint32_t& senseLength, uint8_t* scsiStatus,
                         uint16_t* commandStatus);

// Sends one SMP frame to the expander by the protocol's route; frame type and
// function are updated in place, function result, reserved byte and response
// are written back.
bool SendSMPPassThrough(uint32_t* lastError, DeviceNode& node, uint16_t protocol, const std::string& ownId,
                        const std::string& parentId, const std::string& deviceType, uint8_t phyIdentifier,
                        uint8_t portIdentifier, const unsigned char sasAddress[8], uint8_t& frameType,
                        uint8_t& function, const unsigned char requestReserved[2], const unsigned char* requestBytes,
                        uint32_t requestLength, uint8_t* functionResult, uint8_t* reservedByte,
                        unsigned char* response, uint32_t responseLength);

// IOCTL_ATA_PASS_THROUGH_DIRECT, always as a 48-bit command. The returned
// current task file (up to taskFileLength bytes) is handed back whether the
// request succeeded or not.
bool ATAPassThroughDirect(uint32_t* lastError, DeviceNode& node, uint32_t direction,
                          const unsigned char previousTaskFile[8], const unsigned char currentTaskFile[8], void* data,
                          uint32_t dataLength, uint32_t timeout, unsigned char* taskFileOut, uint32_t taskFileLength);

// IOCTL_SCSI_RESCAN_BUS on the node; lastError is never written.
bool SendRescanBus(uint32_t* lastError, DeviceNode& node);

// Path, target and LUN of a "SCSI:<path>:<target>:<lun>" id; values whose
// separator is missing are left as they are.
void ParseSCSIAddress(const std::string& text, uint8_t& path, uint8_t& target, uint8_t& lun);

} // namespace SysMod
} // namespace Core
