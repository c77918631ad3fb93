// Base of every controller (BMIC) command: the 64-byte request record that
// travels through the device's BMIC transport, the cache flags and time-out,
// and the execution with its retry of transient sense conditions.
#pragma once

#include <cstdint>

#include "storage_library/commands/commandOptions.h"
#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class BMICDevice;

class BmicCommand : public SCSIStatus, public CommandOptions, public CommandSenseBuffer {
public:
    static constexpr uint8_t DEFAULT_RETRY_LIMIT = 60;
    static constexpr uint32_t RETRY_PAUSE_MILLISECONDS = 2000;

    BmicCommand();
    ~BmicCommand() override = default;
    // The request points into the command (sense buffer), so a command is not copied.
    BmicCommand(const BmicCommand&) = delete;
    BmicCommand& operator=(const BmicCommand&) = delete;

    // Runs the command, sending it again while the device answers UNIT
    // ATTENTION, or NOT READY / ILLEGAL REQUEST with ASC 04h, up to the retry
    // limit; the status operations then describe the outcome.
    bool execute(BMICDevice& device);

    uint8_t getRetryLimit() const { return m_retryLimit; }
    // 0 sends once without retry.
    void setRetryLimit(uint8_t limit) { m_retryLimit = limit; }
    Interface::SysMod::Command::BMICRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::BMICRequest& getRequest() const { return m_request; }
    // How many sense bytes of the last send the transport returned.
    uint32_t getSenseDataLength() const { return returnedSense(m_request.senseBuffer, m_request.senseLength); }

protected:
    // Once before the first send: data-out commands convert their record.
    virtual void prepare() {}
    // Hands the command to the device's BMIC transport.
    virtual bool send(BMICDevice& device);
    // Once after the last send: data-in commands convert the reply record.
    virtual void convertReply() {}

private:
    uint8_t senseByte(uint32_t index) const
    {
        return returnedSenseByte(m_request.senseBuffer, m_request.senseLength, index);
    }

    Interface::SysMod::Command::BMICRequest m_request;
    uint8_t m_retryLimit;
};
