/*
 * Builds 10-byte MODE SENSE and LOG SENSE CDBs with big-endian length fields and sends them into a
 * buffer. LogSenseCommand sends the Page values each subclass fixes and calls the subclass's
 * processReply on the buffer only after a successful send. Subclasses that own their reply array
 * point the base at it with setBuffer in the constructor body.
 */
#include "storage_library/commands/scsiPageCommands.h"

#include <cstring>

#include "storage_library/sysmod/byteOrder.h"

bool SCSIModeSense::send(SCSIDevice& device)
{
    // Byte 1 value 0x08 sets DBD, so no block descriptors come before the page; the allocation
    // length goes in bytes 7-8.
    unsigned char cdb[10] = {0x5A, 0x08, m_page, m_subpage, 0, 0, 0, 0, 0, 0};
    Core::SysMod::putBigEndian(cdb, 7, m_length, 2);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_length);
}

bool LogSenseCommand::send(SCSIDevice& device)
{
    unsigned char cdb[10] = {0x4D, 0, m_page.pageControlAndCode, 0, 0, 0, 0, 0, 0, 0};
    Core::SysMod::putBigEndian(cdb, 5, m_page.parameterPointer, 2);
    Core::SysMod::putBigEndian(cdb, 7, m_page.allocationLength, 2);
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_page.transferLength)) {
        return false;
    }
    processReply();
    return true;
}

// Delegates with a null buffer because m_reply does not exist until the bases are built; the body
// then points the command at it. The CDB allows 256 bytes while 260 are transferred.
ReadSupportedLogPages::ReadSupportedLogPages(unsigned char (&bitmap)[32])
    : ReadSupportedLogPages({0x00, 0, 0x0100, LENGTH}, bitmap)
{
    setBuffer(m_reply);
}

ReadSupportedLogPages::ReadSupportedLogPages(const Page& page, unsigned char (&bitmap)[32])
    : LogSenseCommand(page, nullptr), m_bitmap(bitmap)
{
    std::memset(m_reply, 0, sizeof(m_reply));
}

void ReadSupportedLogPages::processReply()
{
    // At most 255 codes from byte 4: inside either reply buffer.
    const unsigned char* reply = buffer();
    const unsigned int count = reply[3];
    for (unsigned int i = 0; i < count; ++i) {
        const uint8_t code = reply[4 + i];
        // Code 0x2F sets bit 7 (47 % 8) of byte 5 (47 / 8).
        m_bitmap[code / 8] |= static_cast<unsigned char>(1u << (code % 8));
    }
}

ReadNVMESupportedLogPages::ReadNVMESupportedLogPages(unsigned char (&bitmap)[32])
    : ReadSupportedLogPages({0x40, 0, 0x0200, LENGTH}, bitmap)
{
    std::memset(m_nvmeReply, 0, sizeof(m_nvmeReply));
    // The protected base constructor leaves the buffer null, so this 512-byte member is the one
    // read and parsed.
    setBuffer(m_nvmeReply);
}

ReadPDLogPage::ReadPDLogPage(unsigned char* record) : LogSenseCommand({0x55, 0, LENGTH, LENGTH}, record) {}

void ReadPDLogPage::processReply()
{
    Core::SysMod::bigEndianToHost<uint32_t>(buffer() + 8);
    Core::SysMod::bigEndianToHost<uint16_t>(buffer() + 14);
    Core::SysMod::bigEndianToHost<uint16_t>(buffer() + 16);
    Core::SysMod::bigEndianToHost<uint16_t>(buffer() + 18);
}

ReadSSMLogPage::ReadSSMLogPage(unsigned char* record) : LogSenseCommand({0x51, 0, LENGTH, LENGTH}, record) {}

ReadWLLPage::ReadWLLPage(unsigned char* record) : LogSenseCommand({0x76, 0, LENGTH, LENGTH}, record) {}

void ReadWLLPage::processReply()
{
    Core::SysMod::bigEndianToHost<uint16_t>(buffer() + 21);
    Core::SysMod::bigEndianToHost<uint64_t>(buffer() + 36);
    Core::SysMod::bigEndianToHost<uint64_t>(buffer() + 44);
}

ReadWLLSmartPageParam0::ReadWLLSmartPageParam0(unsigned char* record)
    : LogSenseCommand({0x6F, 0, 0x0010, LENGTH}, record)
{
}

// Parameter pointer 4 starts the reply at parameter 4; allocation and transfer lengths are both
// 12.
ReadWLLSmartPageParam4::ReadWLLSmartPageParam4(unsigned char* record)
    : LogSenseCommand({0x6F, 0x0004, LENGTH, LENGTH}, record)
{
}
