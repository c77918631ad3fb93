// ATA commands to SATA drives, sent through the drive's ATA transport, and the
// members the library uses: IDENTIFY DEVICE, READ LOG EXT and the sanitize
// status and clear requests.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class ATADevice;

class ATACommand : public CommandStatus {
public:
    using Registers = Interface::SysMod::Command::ATAReturnedRegisters;

    ATACommand();
    ATACommand(const ATACommand&) = delete;
    ATACommand& operator=(const ATACommand&) = delete;

    // Status: the request's low-level status; no command or SCSI status and
    // no status name (callers test the returned registers themselves).
    uint32_t getLowLevelStatus() const override { return m_request.lowLevelStatus; }
    uint16_t getCommandStatus() const override { return 0; }
    uint32_t getScsiStatus() const override { return 0; }
    bool hasStatusName() const override { return false; }
    const char* getStatusName() const override { return ""; }
    ~ATACommand() override = default;
    virtual void postProcess() {}
    virtual bool send(ATADevice& device);

    // Sends once; on success runs postProcess. The returned registers are
    // copied from the request also after a failed send.
    bool execute(ATADevice& device);

    const Registers& getReturnedRegisters() const { return m_registers; }
    Interface::SysMod::Command::ATARequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::ATARequest& getRequest() const { return m_request; }
    bool getNoCacheStore() const { return m_noCacheStore; }
    bool getBypassReadCache() const { return m_bypassReadCache; }
    void setTimeout(uint32_t seconds) { m_timeout = seconds; }

protected:
    void setFlags(bool noCacheStore, bool bypassReadCache);

private:
    Registers m_registers;
    Interface::SysMod::Command::ATARequest m_request;
    bool m_noCacheStore;
    bool m_bypassReadCache;
    uint32_t m_timeout;
};

// The 11 returned register bytes as upper-case hex pairs separated by blanks.
std::string formatATARegisters(const ATACommand& command);

class ATAIdentify : public ATACommand {
public:
    static constexpr uint32_t DATA_LENGTH = 512;
    ATAIdentify();
    // Puts the text fields (serial number, firmware revision, model number,
    // world wide name) into normal character order.
    void postProcess() override;
    const unsigned char* getData() const { return m_data; }

private:
    unsigned char m_data[DATA_LENGTH];
};

class ATAReadLogExt : public ATACommand {
public:
    ATAReadLogExt(uint8_t logAddress, uint8_t pageNumber, uint8_t pageCount, void* buffer, uint32_t length);
};

class ATAGetSanitizeStatus : public ATACommand {
public:
    ATAGetSanitizeStatus();
    unsigned int getCountOutput() const;
    // 65536 means 100 percent.
    unsigned int getProgress() const;
    bool isInProgressBitSet() const;
    bool hasFailed() const;
    bool hasSenseData() const;
};

class ATAClearFailedSanitize : public ATACommand {
public:
    ATAClearFailedSanitize();
};
