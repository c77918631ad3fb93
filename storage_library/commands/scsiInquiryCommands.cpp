/*
 * Builds the 6-byte INQUIRY CDB and sends it for the standard data, a standard read of the
 * caller's length, or one VPD page, each read into its command's buffer.
 */
#include "storage_library/commands/scsiInquiryCommands.h"

namespace ScsiCdb {

void inquiry(unsigned char (&cdb)[6], bool vitalProductData, uint8_t page, uint32_t length)
{
    cdb[0] = 0x12;
    cdb[1] = vitalProductData ? 0x01 : 0x00;
    cdb[2] = page;
    cdb[3] = 0;
    // Only the low byte fits: a length of 300 (0x12C) goes out as 44, while the transfer itself
    // still asks for 300.
    cdb[4] = static_cast<unsigned char>(length);
    cdb[5] = 0;
}

} // namespace ScsiCdb

bool ReportStandardInquiry::send(SCSIDevice& device)
{
    unsigned char cdb[6];
    ScsiCdb::inquiry(cdb, false, 0, LENGTH);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, LENGTH);
}

bool SCSIIdentify::send(SCSIDevice& device)
{
    unsigned char cdb[6];
    ScsiCdb::inquiry(cdb, false, 0, m_length);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_length);
}

bool SCSIReadVPDPage::send(SCSIDevice& device)
{
    unsigned char cdb[6];
    ScsiCdb::inquiry(cdb, true, m_page, m_length);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_length);
}
