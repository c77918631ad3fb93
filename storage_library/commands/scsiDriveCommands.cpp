/*
 * Builds the CDBs of this family's SCSI drive commands, each as a local array passed to sendCdb
 * with its data buffer and direction. Multi-byte CDB fields are written big-endian through
 * putBigEndian. Read capacity replies are converted to host order in place, and only after a
 * successful send. Parameters the CDB cannot carry end in refuse, so nothing is sent.
 */
#include "storage_library/commands/scsiDriveCommands.h"

#include "storage_library/sysmod/byteOrder.h"

bool SCSIRead10::send(SCSIDevice& device)
{
    // Example: 4096 bytes in 512-byte blocks is 8 blocks; a count of 65536 or more would not fit
    // the 2-byte field and is refused.
    if (m_blockSize == 0 || m_bytes / m_blockSize > 0xFFFF) {
        return refuse();
    }
    unsigned char cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The LBA goes in bytes 2 to 5 and the block count in bytes 7 and 8.
    Core::SysMod::putBigEndian(cdb, 2, m_lba, 4);
    Core::SysMod::putBigEndian(cdb, 7, m_bytes / m_blockSize, 2);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_bytes);
}

bool SCSIRead16::send(SCSIDevice& device)
{
    // No count limit is needed: bytes is 32-bit, so the quotient always fits the 4-byte count.
    if (m_blockSize == 0) {
        return refuse();
    }
    unsigned char cdb[16] = {0x88};
    // The 8-byte LBA is at 2 and the 4-byte block count at 10.
    Core::SysMod::putBigEndian(cdb, 2, m_lba, 8);
    Core::SysMod::putBigEndian(cdb, 10, m_bytes / m_blockSize, 4);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_bytes);
}

bool SCSIReadCapacity10::send(SCSIDevice& device)
{
    unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Core::SysMod::putBigEndian(cdb, 2, m_lba, 4);
    // On failure the reply stays in the drive's byte order.
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_reply, LENGTH)) {
        return false;
    }
    // The last LBA at 0 and the block length at 4 are each converted in place.
    Core::SysMod::bigEndianToHost<uint32_t>(m_reply);
    Core::SysMod::bigEndianToHost<uint32_t>(m_reply + 4);
    return true;
}

bool SCSIReadCapacity16::send(SCSIDevice& device)
{
    // Opcode 9Eh with service action 10h; the allocation length of 32 goes in bytes 10 to 13.
    unsigned char cdb[16] = {0x9E, 0x10};
    Core::SysMod::putBigEndian(cdb, 2, m_lba, 8);
    Core::SysMod::putBigEndian(cdb, 10, LENGTH, 4);
    if (!sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_reply, LENGTH)) {
        return false;
    }
    Core::SysMod::bigEndianToHost<uint64_t>(m_reply);
    Core::SysMod::bigEndianToHost<uint32_t>(m_reply + 8);
    return true;
}

SCSIReportSupportedOpCodes::SCSIReportSupportedOpCodes(unsigned char* buffer, uint32_t length, uint8_t opcode,
                                                       uint16_t serviceAction, uint8_t options)
    : m_buffer(buffer), m_length(length), m_opcode(opcode), m_serviceAction(serviceAction), m_options(options)
{
    // Both flags are set so that replies never come from the read cache or go into it.
    setNoCacheStore(true);
    setBypassReadCache(true);
}

bool SCSIReportSupportedOpCodes::send(SCSIDevice& device)
{
    // Byte 1 is service action 0Ch, byte 2 holds the reporting options (low 3 bits), and byte 3
    // the requested opcode; then come the service action in bytes 4 and 5 and the allocation
    // length in bytes 6 to 9.
    unsigned char cdb[12] = {0xA3, 0x0C, static_cast<unsigned char>(m_options & 0x07), m_opcode};
    Core::SysMod::putBigEndian(cdb, 4, m_serviceAction, 2);
    Core::SysMod::putBigEndian(cdb, 6, m_length, 4);
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_length);
}

SCSIRequestSense::SCSIRequestSense(unsigned char* buffer, uint32_t length) : m_buffer(buffer), m_length(length)
{
    setNoCacheStore(true);
    setBypassReadCache(true);
}

bool SCSIRequestSense::send(SCSIDevice& device)
{
    // The allocation length is the single byte 4, which holds only the low 8 bits of m_length.
    unsigned char cdb[6] = {0x03, 0, 0, 0, static_cast<unsigned char>(m_length), 0};
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::In, m_buffer, m_length);
}

bool SCSISanitize::send(SCSIDevice& device)
{
    // Data-less actions go out with direction None and a parameter length of 0; the others send
    // the 8-byte overwrite list.
    const bool noData = m_serviceAction == BLOCK_ERASE || m_serviceAction == CRYPTO_ERASE ||
                        m_serviceAction == EXIT_FAILURE_MODE;
    const uint16_t parameterLength = noData ? 0 : sizeof(m_overwriteList);
    // Byte 1 combines 80h for IMMED, 20h for AUSE and the service action in the low 5 bits; for
    // example, OVERWRITE with AUSE gives A1h.
    unsigned char cdb[10] = {0x48,
                             static_cast<unsigned char>(0x80 | (m_ause ? 0x20 : 0) | (m_serviceAction & 0x1F))};
    Core::SysMod::putBigEndian(cdb, 7, parameterLength, 2);
    if (noData) {
        return sendCdb(device, cdb, sizeof(cdb), DataDirection::None, nullptr, 0);
    }
    return sendCdb(device, cdb, sizeof(cdb), DataDirection::Out, m_overwriteList, parameterLength);
}

bool CISSScan::send(SCSIDevice& device)
{
    // The remaining 15 CDB bytes are zero.
    const unsigned char cdb[16] = {0x02};
    return sendCdb(device, cdb, sizeof(cdb), static_cast<DataDirection>(3), nullptr, 0);
}
