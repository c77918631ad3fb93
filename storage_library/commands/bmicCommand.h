// Base of every controller (BMIC) command: the 64-byte request record that
// travels through the device's BMIC transport, the cache flags and time-out,
// and the execution with its retry of transient sense conditions.
#pragma once

#include <cstdint>

#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class BMICDevice;

class BmicCommand : public SCSIStatus {
public:
    static constexpr uint32_t SENSE_BUFFER_LENGTH = 32;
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

    void setTimeout(uint32_t seconds) { m_timeout = seconds; }
    uint32_t getTimeout() const { return m_timeout; }
    void setNoCacheStore(bool value) { m_noCacheStore = value; }
    void setBypassReadCache(bool value) { m_bypassReadCache = value; }
    bool getNoCacheStore() const { return m_noCacheStore; }
    bool getBypassReadCache() const { return m_bypassReadCache; }
    uint8_t getRetryLimit() const { return m_retryLimit; }
    // 0 sends once without retry.
    void setRetryLimit(uint8_t limit) { m_retryLimit = limit; }
    Interface::SysMod::Command::BMICRequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::BMICRequest& getRequest() const { return m_request; }
    // The sense bytes of the last send and how many of them the transport returned.
    const unsigned char* getSenseData() const { return m_sense; }
    uint32_t getSenseDataLength() const;

protected:
    // Once before the first send: data-out commands convert their record.
    virtual void prepare() {}
    // Hands the command to the device's BMIC transport.
    virtual bool send(BMICDevice& device);
    // Once after the last send: data-in commands convert the reply record.
    virtual void convertReply() {}

private:
    // A sense byte the transport returned; 0 for any other.
    uint8_t senseByte(uint32_t index) const;

    Interface::SysMod::Command::BMICRequest m_request;
    bool m_noCacheStore;
    bool m_bypassReadCache;
    uint32_t m_timeout;
    uint8_t m_retryLimit;
    // Owned by the command so that the request's sense pointer stays valid
    // after the execution; zeroed before every send.
    unsigned char m_sense[SENSE_BUFFER_LENGTH];
};
