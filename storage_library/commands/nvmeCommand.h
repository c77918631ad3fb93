// NVMe admin commands to NVMe drives, sent through the drive's NVMe transport:
// identify controller and namespace, the SMART / health log page, firmware
// download and commit.
#pragma once

#include <cstdint>

#include "storage_library/commands/commandStatus.h"
#include "storage_library/sysmod/requestRecords.h"

class NVMEDevice;

class NVMECommand : public CommandStatus {
public:
    NVMECommand();
    NVMECommand(const NVMECommand&) = delete;
    NVMECommand& operator=(const NVMECommand&) = delete;

    // Status: the request's low-level status and the completion status (its
    // low 8 bits as the SCSI status); no status name.
    uint32_t getLowLevelStatus() const override { return m_request.lowLevelStatus; }
    uint16_t getCommandStatus() const override { return m_request.completionStatus; }
    uint32_t getScsiStatus() const override { return m_request.completionStatus & 0xFF; }
    bool hasStatusName() const override { return false; }
    const char* getStatusName() const override { return ""; }
    ~NVMECommand() override = default;
    virtual void postProcess() {}
    virtual bool send(NVMEDevice& device);

    // Sends; on success runs postProcess.
    bool execute(NVMEDevice& device);

    Interface::SysMod::Command::NVMERequest& getRequest() { return m_request; }
    const Interface::SysMod::Command::NVMERequest& getRequest() const { return m_request; }
    void setTimeout(uint32_t seconds) { m_timeout = seconds; }

protected:
    // Opcode, namespace and command dwords 10 and 11 of the submission entry.
    void setCommand(uint8_t opcode, uint32_t nsid, uint32_t dword10, uint32_t dword11);
    // The data buffer, in the request and in the submission entry.
    void setData(void* buffer, uint32_t length);
    void setCompletionStatus(uint16_t status) { m_request.completionStatus = status; }

private:
    Interface::SysMod::Command::NVMERequest m_request;
    uint32_t m_timeout;
};

// A command whose reply is a buffer of its own, filled with 0x55 before the send.
template <uint32_t Length>
class NVMEBufferCommand : public NVMECommand {
public:
    static constexpr uint32_t DATA_LENGTH = Length;
    const unsigned char* getData() const { return m_data; }

protected:
    NVMEBufferCommand();

private:
    unsigned char m_data[Length];
};

class NVMEIdentifyController : public NVMEBufferCommand<4096> {
public:
    NVMEIdentifyController();
};

class NVMEIdentifyNamespace : public NVMEBufferCommand<4096> {
public:
    NVMEIdentifyNamespace();
};

// A 512-byte log page of the whole controller: the SMART / health
// information log (identifier 2) unless another identifier is given.
class NVMEGetLogPage : public NVMEBufferCommand<512> {
public:
    static constexpr uint8_t SMART_HEALTH = 0x02;
    static constexpr uint8_t FIRMWARE_SLOT = 0x03;
    explicit NVMEGetLogPage(uint8_t identifier = SMART_HEALTH);
    virtual const unsigned char* getLogPage() const { return getData(); }
};

class NVMEFirmwareDownload : public NVMECommand {
public:
    NVMEFirmwareDownload(const unsigned char* image, uint32_t totalDwords, uint32_t chunkDwords);
    // One send per chunk; the first failed chunk ends the download.
    bool send(NVMEDevice& device) override;

protected:
    const unsigned char* m_image;
    uint32_t m_totalDwords;
    uint32_t m_chunkDwords;
};

class NVMEFirmwareCommit : public NVMECommand {
public:
    NVMEFirmwareCommit(uint32_t commitAction, uint32_t slot, uint32_t timeout);

protected:
    uint32_t m_commitAction;
    uint32_t m_slot;
    uint32_t m_commitTimeout;
};
