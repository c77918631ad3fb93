// INQUIRY commands of the SCSI family: the standard inquiry data and the
// vital product data pages read into the caller's buffer.
#pragma once

#include <cstdint>

#include "storage_library/commands/scsiCommand.h"

// Standard INQUIRY data, 95 bytes.
class ReportStandardInquiry : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = 95;
    explicit ReportStandardInquiry(unsigned char* buffer) : m_buffer(buffer) {}
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
};

// Standard INQUIRY data of the caller's length. The CDB carries the low byte
// of the length only; the transfer length is the whole value.
class SCSIIdentify : public ScsiCommand {
public:
    SCSIIdentify(unsigned char* buffer, uint32_t length) : m_buffer(buffer), m_length(length) {}
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    uint32_t m_length;
};

// One vital product data page.
class SCSIReadVPDPage : public ScsiCommand {
public:
    SCSIReadVPDPage(unsigned char* buffer, uint32_t length, uint8_t page)
        : m_buffer(buffer), m_length(length), m_page(page)
    {
    }
    bool send(SCSIDevice& device) override;

private:
    unsigned char* m_buffer;
    uint32_t m_length;
    uint8_t m_page;
};

namespace ScsiCdb {

// A 6-byte INQUIRY CDB: EVPD bit, page code and the low byte of the length.
void inquiry(unsigned char (&cdb)[6], bool vitalProductData, uint8_t page, uint32_t length);

} // namespace ScsiCdb

// A vital product data page of a fixed length.
template <uint8_t Page, uint32_t Length>
class FixedVPDPage : public ScsiCommand {
public:
    static constexpr uint32_t LENGTH = Length;
    explicit FixedVPDPage(unsigned char* buffer) : m_buffer(buffer) {}
    bool send(SCSIDevice& device) override
    {
        unsigned char cdb[6];
        ScsiCdb::inquiry(cdb, true, Page, Length);
        return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, Length);
    }

private:
    unsigned char* m_buffer;
};

// Unit serial number page, 255 bytes.
using VPDPage80 = FixedVPDPage<0x80, 255>;
// Extended INQUIRY data page, 64 bytes.
using VPDPage86 = FixedVPDPage<0x86, 64>;
// Vendor page D0h, 60 bytes.
using VPDPageD0 = FixedVPDPage<0xD0, 60>;
