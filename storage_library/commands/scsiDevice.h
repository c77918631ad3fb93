// SCSI transport of a library device: how a SCSI command's request reaches
// the hardware. Devices inherit it; the concrete transport sends through the
// read cache and the senders, tests put scripted transports in its place.
#pragma once

#include <cstdint>

class ScsiCommand;
class SMPCommand;

class SCSIDevice {
public:
    // Sends the command's request; true when it was sent and its SCSI status
    // is 0. Fills the request's status fields, sense data and sense length.
    virtual bool send(ScsiCommand& command) = 0;
    // Query the concrete transport answers false.
    virtual bool isQueryTransport() = 0;
    virtual bool rescanBus() = 0;
    virtual ~SCSIDevice() = default;
    virtual bool canSendSMP() = 0;
    virtual bool sendSMP(SMPCommand& command) = 0;
    virtual bool sendAACAPIRequest(uint32_t value) = 0;
};
