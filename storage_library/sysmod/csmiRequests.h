// The CSMI requests of SAS host bus adapters and controllers, sent as
// miniport requests: the generic request, the general queries whose replies
// stay in the request's buffer, the vendor pause/resume and the SMP and SSP
// pass-through.
#pragma once

#include <cstdint>

namespace Core {
namespace SysMod {

class DeviceNode;
class MiniportRequest;

// Port and SAS address of a device behind a CSMI adapter.
struct CSMIAddress {
    uint8_t port;
    unsigned char sasAddress[8];
};

// The request part of a CSMI SMP pass-through buffer (2092 bytes, zeroed by
// the caller): phy and port, the expander's SAS address and the frame.
void fillSMPPassThroughBuffer(unsigned char* buffer, uint8_t phyIdentifier, uint8_t portIdentifier,
                              const unsigned char sasAddress[8], uint8_t frameType, uint8_t function,
                              const unsigned char* requestReserved, const unsigned char* requestBytes,
                              uint32_t requestLength);

// The response header of a CSMI SMP pass-through buffer and count bytes of
// its response (at most the response area).
void readSMPPassThroughResponse(const unsigned char* buffer, uint8_t& frameType, uint8_t& function,
                                uint8_t* functionResult, uint8_t* reservedByte, unsigned char* response,
                                uint32_t count);

// Fills the "CSMISAS" header over a buffer the caller zeroed and filled, sends
// it and passes the driver's ReturnCode out (not tested). The result is the
// I/O control's.
bool SendCSMIRequest(MiniportRequest& request, DeviceNode& node, uint32_t controlCode, void* buffer,
                     uint32_t bufferSize, uint32_t* returnCode);

// General queries; the reply stays in request.buffer().
bool CSMIGetDriverInfo(MiniportRequest& request, DeviceNode& node);
bool CSMIGetControllerConfig(MiniportRequest& request, DeviceNode& node);
bool CSMIGetControllerConfigMVKCSMI(MiniportRequest& request, DeviceNode& node);
bool CSMIGetControllerStatus(MiniportRequest& request, DeviceNode& node);

// Pauses (pause true) or resumes the background activity of the controller.
bool CSMIPauseResumeBackgroundActivity(MiniportRequest& request, DeviceNode& node, const CSMIAddress& address,
                                       bool pause);

// One SMP frame to the expander at sasAddress. The request bytes (at most
// 1016) follow the frame type and function; the response's frame type,
// function, function result and reserved byte come back with min(response
// bytes, responseLength) bytes of response.
bool CSMISMPPassThrough(MiniportRequest& request, DeviceNode& node, uint32_t direction, uint8_t phyIdentifier,
                        uint8_t portIdentifier, const unsigned char sasAddress[8], uint8_t& frameType,
                        uint8_t& function, const unsigned char* requestBytes, uint32_t requestLength,
                        uint8_t* functionResult, uint8_t* reservedByte, unsigned char* response,
                        uint32_t responseLength, uint8_t* connectionStatus);

// One CDB to the SAS device at address; dataLength receives the bytes the
// device returned.
bool CSMISSPPassThrough(MiniportRequest& request, DeviceNode& node, uint32_t direction, const CSMIAddress& address,
                        const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength,
                        unsigned char* sense, uint32_t senseLength, uint8_t* scsiStatus);

} // namespace SysMod
} // namespace Core
