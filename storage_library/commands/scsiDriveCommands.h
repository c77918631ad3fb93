// Reads, capacities, operation-code and sense queries, sanitize and the
// controller scan of the SCSI family.
#pragma once

#include <cstdint>

#include "storage_library/commands/scsiCommand.h"

// READ(10): bytes / block size blocks from the LBA. Nothing is sent for a
// block size of 0 or a block count the 16-bit field cannot carry.
class SCSIRead10 : public ScsiCommand {
public:
    SCSIRead10(uint32_t lba, unsigned char* buffer, uint32_t bytes, uint16_t blockSize)
        : m_lba(lba), m_buffer(buffer), m_bytes(bytes), m_blockSize(blockSize)
    {
    }
    bool send(SCSIDevice& device) override;

private:
    uint32_t m_lba;
    unsigned char* m_buffer;
    uint32_t m_bytes;
    uint16_t m_blockSize;
};

// READ(16): bytes / block size blocks from the LBA; nothing is sent for a
// block size of 0.
class SCSIRead16 : public ScsiCommand {
public:
    SCSIRead16(uint64_t lba, unsigned char* buffer, uint32_t bytes, uint16_t blockSize)
        : m_lba(lba), m_buffer(buffer), m_bytes(bytes), m_blockSize(blockSize)
    {
    }
    bool send(SCSIDevice& device) override;

private:
    uint64_t m_lba;
    unsigned char* m_buffer;
    uint32_t m_bytes;
    uint16_t m_blockSize;
};

// READ CAPACITY(10) into the caller's 8 bytes, both fields in host order.
class SCSIReadCapacity10 : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 8;
    SCSIReadCapacity10(uint32_t lba, unsigned char* reply) : m_lba(lba), m_reply(reply) {}
    bool send(SCSIDevice& device) override;

private:
    uint32_t m_lba;
    unsigned char* m_reply;
};

// READ CAPACITY(16) into the caller's 32 bytes; the last LBA (at 0) and the
// block length (at 8) in host order.
class SCSIReadCapacity16 : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 32;
    SCSIReadCapacity16(uint64_t lba, unsigned char* reply) : m_lba(lba), m_reply(reply) {}
    bool send(SCSIDevice& device) override;

private:
    uint64_t m_lba;
    unsigned char* m_reply;
};

// REPORT SUPPORTED OPERATION CODES; never looked up in or stored by the
// read cache.
class SCSIReportSupportedOpCodes : public ScsiCommand {
public:
    SCSIReportSupportedOpCodes(unsigned char* buffer, uint32_t length, uint8_t opcode, uint16_t serviceAction,
                               uint8_t options);
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    uint32_t m_length;
    uint8_t m_opcode;
    uint16_t m_serviceAction;
    uint8_t m_options;
};

// REQUEST SENSE; never looked up in or stored by the read cache.
class SCSIRequestSense : public ScsiCommand {
public:
    SCSIRequestSense(unsigned char* buffer, uint32_t length);
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    uint32_t m_length;
};

// SANITIZE with IMMED. BLOCK ERASE, CRYPTO ERASE and EXIT FAILURE MODE carry
// no data; every other service action sends a one-pass OVERWRITE parameter
// list of a 4-byte zero pattern. The caller's buffer is kept, never sent.
class SCSISanitize : public ScsiCommand {
public:
    static constexpr uint8_t OVERWRITE = 0x01;
    static constexpr uint8_t BLOCK_ERASE = 0x02;
    static constexpr uint8_t CRYPTO_ERASE = 0x03;
    static constexpr uint8_t EXIT_FAILURE_MODE = 0x1F;

    SCSISanitize(unsigned char* buffer, uint32_t length, uint8_t serviceAction, bool allowUnrestrictedExit)
        : m_buffer(buffer), m_length(length), m_serviceAction(serviceAction), m_ause(allowUnrestrictedExit)
    {
    }
    bool send(SCSIDevice& device) override;

private:
    // Kept as the caller gave them; SANITIZE sends its own parameter list.
    [[maybe_unused]] unsigned char* m_buffer;
    [[maybe_unused]] uint32_t m_length;
    uint8_t m_serviceAction;
    bool m_ause;
    unsigned char m_overwriteList[8] = {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
};

// The controller scan: opcode 02h in a 16-byte CDB, no data, direction 3.
class CISSScan : public ScsiCommand {
public:
    bool send(SCSIDevice& device) override;
};
