// BMIC transport of a library device: how a controller command reaches the
// controller, the controller's two limits and the reply lengths remembered
// per opcode. The concrete transport and the forwarding one of devices below
// a controller implement it; tests put scripted transports in its place.
#pragma once

#include <cstdint>

class BmicCommand;

class BMICDevice {
public:
    // Maximum number of logical drives of the controller (32 when it reports no larger limit).
    virtual uint16_t getMaxLogicalDrives() = 0;
    // Maximum number of physical drives of the controller (128 when it reports no larger limit).
    virtual uint16_t getMaxPhysicalDrives() = 0;
    // Sends the command's request; false when it was not delivered or the
    // device answered a failing status. Fills the request's status fields.
    virtual bool send(BmicCommand& command) = 0;
    // The reply length remembered for the opcode; 0 when none is.
    virtual uint32_t getTransferLength(uint8_t opcode) = 0;
    virtual void setTransferLength(uint8_t opcode, uint32_t length) = 0;
    virtual ~BMICDevice() = default;
};
