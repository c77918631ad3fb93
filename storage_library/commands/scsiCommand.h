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

    // The send of the enclosure firmware download: sends again while the
    // device answers UNIT ATTENTION (at most 11 sends) or TASK SET FULL (50 ms
    // apart, at most 12001 sends).
    bool sendWithRetry(SCSIDevice& device);

    // A command refused before anything was sent names its outcome a failure.
    bool hasStatusName() const override;
    const char* getStatusName() const override;
    bool wasRefused() const { return m_refused; }

    Interface::SysMod::Command::SCSIRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::SCSIRequest& getRequest() const { return m_request; }
    // How many sense bytes of the last execution the transport returned.
    uint32_t getSenseDataLength() const { return returnedSense(m_request.senseBuffer, m_request.senseLength); }

protected:
    using DataDirection = Interface::SysMod::Command::EnTransferDirection;

    // Points the request at the CDB (which must live until the send returns)
    // and at the data, and sends it once.
    bool sendCdb(SCSIDevice& device, const unsigned char* cdb, uint8_t cdbLength, DataDirection direction, void* data,
                 uint32_t length);
    // Ends a send that must not go out (parameters the CDB cannot carry, an
    // unknown mode, a malformed image): nothing is sent and the execution
    // fails with a failure status. Returns false.
    bool refuse();
    // Sense key of the last send's sense data, by its format; 0 without sense.
    uint8_t lastSenseKey() const;
    // INFORMATION field of the last send's fixed-format sense data; 0 otherwise.
    uint32_t lastSenseInformation() const;

private:
    // Every send starts with an empty 32-byte sense buffer and no outcome.
    void prepareSend();
    void decodeSense();

    Interface::SysMod::Command::SCSIRequest m_request;
    bool m_refused = false;
};
