// MODE SENSE and LOG SENSE commands of the SCSI family.
#pragma once

#include <cstdint>

#include "storage_library/commands/scsiCommand.h"

// MODE SENSE(10) of one page and subpage into the caller's buffer.
class SCSIModeSense : public ScsiCommand {
public:
    SCSIModeSense(unsigned char* buffer, uint16_t length, uint8_t page, uint8_t subpage)
        : m_buffer(buffer), m_length(length), m_page(page), m_subpage(subpage)
    {
    }
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    uint16_t m_length;
    uint8_t m_page;
    uint8_t m_subpage;
};

// LOG SENSE of one page into a buffer: the CDB's page byte, parameter
// pointer and allocation length, and the bytes transferred. The allocation
// length may differ from the transfer length; a shorter or longer reply is
// the command status's business.
class LogSenseCommand : public ScsiCommand {
public:
    struct Page {
        uint8_t pageControlAndCode; // CDB byte 2
        uint16_t parameterPointer;  // CDB bytes 5-6
        uint16_t allocationLength;  // CDB bytes 7-8
        uint32_t transferLength;
    };

    bool send(SCSIDevice& device) override;

protected:
    LogSenseCommand(const Page& page, unsigned char* buffer) : m_page(page), m_buffer(buffer) {}
    // Runs after a successful send on the received bytes.
    virtual void processReply() {}
    unsigned char* buffer() const { return m_buffer; }
    // For a reply buffer that is a member of the command: named in the
    // constructor's body, once the members exist.
    void setBuffer(unsigned char* buffer) { m_buffer = buffer; }

private:
    Page m_page;
    unsigned char* m_buffer;
};

// The supported log pages (page 0) as a 32-byte bitmap of page codes: bit
// code % 8 of byte code / 8 is set for every listed code; nothing is cleared.
class ReadSupportedLogPages : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 260;
    explicit ReadSupportedLogPages(unsigned char (&bitmap)[32]);

protected:
    // Reads into the buffer the derived command gives with setBuffer.
    ReadSupportedLogPages(const Page& page, unsigned char (&bitmap)[32]);
    void processReply() override;

private:
    unsigned char (&m_bitmap)[32];
    unsigned char m_reply[LENGTH];
};

// The same list for an NVMe drive behind a translating controller (page 0
// with page control 01b), in a 512-byte reply.
class ReadNVMESupportedLogPages : public ReadSupportedLogPages {
public:
    static constexpr uint32_t LENGTH = 512;
    explicit ReadNVMESupportedLogPages(unsigned char (&bitmap)[32]);

private:
    unsigned char m_nvmeReply[LENGTH];
};

// Background scan results (page 15h), 20 bytes (also the allocation length,
// as for the other pages read into a record of fixed size); the power-on minutes at 8
// and the 16-bit fields at 14, 16 and 18 are turned into host order.
class ReadPDLogPage : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 20;
    explicit ReadPDLogPage(unsigned char* record);

protected:
    void processReply() override;
};

// Solid state media (page 11h), 12 bytes.
class ReadSSMLogPage : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 12;
    explicit ReadSSMLogPage(unsigned char* record);
};

// Vendor wear page 36h, 260 bytes; the 16-bit field at 21 and the 64-bit
// fields at 36 and 44 are turned into host order.
class ReadWLLPage : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 260;
    explicit ReadWLLPage(unsigned char* record);

protected:
    void processReply() override;
};

// Informational exceptions page 2Fh from parameter 0, 16 bytes.
class ReadWLLSmartPageParam0 : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 16;
    explicit ReadWLLSmartPageParam0(unsigned char* record);
};

// Informational exceptions page 2Fh from parameter 4, 12 bytes.
class ReadWLLSmartPageParam4 : public LogSenseCommand {
public:
    static constexpr uint32_t LENGTH = 12;
    explicit ReadWLLSmartPageParam4(unsigned char* record);
};
