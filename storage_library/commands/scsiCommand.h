// Base of every SCSI command of the library: the request record it sends,
// its cache flags and time-out, and the execution that turns the transport's
// answer into the command's status.
#pragma once

#include <cstdint>

#include "storage_library/commands/commandOptions.h"
#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class SCSIDevice;

class ScsiCommand : public SCSIStatus, public CommandOptions, public CommandSenseBuffer {
public:
    ScsiCommand();
    ~ScsiCommand() override = default;
    // The request points into the command (sense buffer), so a command is not copied.
    ScsiCommand(const ScsiCommand&) = delete;
    ScsiCommand& operator=(const ScsiCommand&) = delete;

    // Hands the request to the device's transport; true when it was sent and
    // the SCSI status is 0.
    virtual bool send(SCSIDevice& device);

    // Runs the command once and records its status; see the status interface.
    bool execute(SCSIDevice& device);

    Interface::SysMod::Command::SCSIRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::SCSIRequest& getRequest() const { return m_request; }
    // How many sense bytes of the last execution the transport returned.
    uint32_t getSenseDataLength() const { return returnedSense(m_request.senseBuffer, m_request.senseLength); }

private:
    void decodeSense();

    Interface::SysMod::Command::SCSIRequest m_request;
};
