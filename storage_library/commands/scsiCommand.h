// Base of every SCSI command of the library: the request record it sends,
// its cache flags and time-out, and the execution that turns the transport's
// answer into the command's status.
#pragma once

#include <cstdint>

#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class SCSIDevice;

class ScsiCommand : public SCSIStatus {
public:
    static constexpr uint32_t SENSE_BUFFER_LENGTH = 32;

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

    void setTimeout(uint32_t seconds) { m_timeout = seconds; }
    uint32_t getTimeout() const { return m_timeout; }
    void setNoCacheStore(bool value) { m_noCacheStore = value; }
    void setBypassReadCache(bool value) { m_bypassReadCache = value; }
    bool getNoCacheStore() const { return m_noCacheStore; }
    bool getBypassReadCache() const { return m_bypassReadCache; }
    Interface::SysMod::Command::SCSIRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::SCSIRequest& getRequest() const { return m_request; }
    // The sense bytes of the last execution and how many the transport returned.
    const unsigned char* getSenseData() const { return m_sense; }
    uint32_t getSenseDataLength() const;

private:
    void decodeSense();

    Interface::SysMod::Command::SCSIRequest m_request;
    bool m_noCacheStore;
    bool m_bypassReadCache;
    uint32_t m_timeout;
    // Owned by the command so that the request's sense pointer stays valid
    // after the execution; zeroed at the start of each execution.
    unsigned char m_sense[SENSE_BUFFER_LENGTH];
};
