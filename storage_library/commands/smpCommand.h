// A SAS management protocol request to an expander, sent through the
// expander's SCSI transport.
#pragma once

#include "storage_library/sysmod/requestRecords.h"

class SCSIDevice;

class SMPCommand {
public:
    SMPCommand();
    virtual ~SMPCommand() = default;
    // Hands the command to the device's SMP send.
    virtual bool send(SCSIDevice& device);

    // Sends the request with a cleared low-level status; true when the device
    // reports it sent and the low-level status is still 0.
    bool execute(SCSIDevice& device);

    Interface::SysMod::Command::SMPRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::SMPRequest& getRequest() const { return m_request; }

private:
    Interface::SysMod::Command::SMPRequest m_request;
};
