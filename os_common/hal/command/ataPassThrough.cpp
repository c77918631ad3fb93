/*
 * Builds ATA commands into the 16-byte SCSI ATA PASS-THROUGH CDB. Apart from the constructor's
 * clearing, BuildCdb is the only writer of the array. It runs ValidateParameters, which raises
 * InvalidCDBParametersException through HAL_REFUSE_CDB on a bad combination, and only then clears
 * the array and writes the protocol, the transfer flags and the task-file fields. The command
 * classes check their own arguments in their constructors, set dataLength and call BuildCdb with
 * fixed command codes. ATADownloadMicrocode instead builds one command per NextSegment call and
 * records in dataOffset where each segment starts in the image.
 */
#include "os_common/hal/command/ataPassThrough.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hal {

namespace {

constexpr uint8_t ATA_DEVICE_RESET = 0x08;
constexpr uint8_t ATA_IDENTIFY_DEVICE = 0xEC;
constexpr uint8_t ATA_SMART = 0xB0;
constexpr uint8_t ATA_SMART_READ_LOG = 0xD5;
constexpr uint64_t ATA_SMART_SIGNATURE = 0xC24F00;
constexpr uint8_t ATA_READ_LOG_EXT = 0x2F;
constexpr uint8_t ATA_DOWNLOAD_MICROCODE = 0x92;
constexpr uint32_t BLOCK_SIZE = 512;

} // namespace

ATAPassThrough16::ATAPassThrough16()
{
    std::memset(cdb, 0, sizeof(cdb));
    // The qualified name selects this class's BuildCdb. NON_DATA with a byte count of 0 passes
    // validation, so a CDB is in place from construction.
    ATAPassThrough16::BuildCdb(0, 0, 0, ATA_DEVICE_RESET, false, PROTOCOL_NON_DATA, false, 0);
}

const unsigned char* ATAPassThrough16::GetCdb() const
{
    return cdb[0] != 0 ? cdb : nullptr;
}

uint32_t ATAPassThrough16::GetCdbLength() const
{
    return cdb[0] != 0 ? sizeof(cdb) : 0;
}

void ATAPassThrough16::ValidateParameters(uint16_t feature, uint16_t count, uint64_t lba, uint8_t command,
                                          bool extend, uint8_t protocol, bool byteBlock, uint32_t byteCount)
{
    (void)command;
    switch (protocol) {
    case PROTOCOL_NON_DATA:
    case PROTOCOL_PIO_DATA_IN:
    case PROTOCOL_PIO_DATA_OUT:
    case PROTOCOL_UDMA_DATA_IN:
    case PROTOCOL_UDMA_DATA_OUT:
        break;
    default:
        HAL_REFUSE_CDB("Unrecognized eProtocol value");
    }
    // The protocol and the byte count must agree: NON_DATA needs 0 bytes, and every other accepted
    // protocol needs at least one.
    if (protocol == PROTOCOL_NON_DATA && byteCount != 0) {
        HAL_REFUSE_CDB("Non-zero byte count with protocol that does not transfer data");
    }
    if (protocol != PROTOCOL_NON_DATA && byteCount == 0) {
        HAL_REFUSE_CDB("Zero byte count with protocol that transfers data");
    }
    if (extend) {
        // With EXTEND the LBA travels in six bytes, so 0xFFFFFFFFFFFF is the largest value
        // accepted.
        if (lba > 0xFFFFFFFFFFFFull) {
            HAL_REFUSE_CDB("LBA value out of range for a 48b ATA command");
        }
    } else {
        if (feature > 0xFF) {
            HAL_REFUSE_CDB("Feature value out of range for a 28b ATA command");
        }
        if (count > 0xFF) {
            HAL_REFUSE_CDB("Count value out of range for a 28b ATA command");
        }
        // Without EXTEND, FEATURE and COUNT have one byte each, and the LBA is limited to 28 bits
        // because bits 27-24 travel in the DEVICE field.
        if (lba > 0x0FFFFFFFull) {
            HAL_REFUSE_CDB("LBA value out of range for a 28b ATA command");
        }
    }
    if (byteBlock) {
        if (byteCount % BLOCK_SIZE != 0) {
            HAL_REFUSE_CDB("Block-oriented command byte count not an integral number of 512-byte blocks");
        }
        // Example: a count of 2 needs at least 1024 bytes, and 1024 also passes the
        // multiple-of-512 check above.
        if (byteCount < static_cast<uint64_t>(count) * BLOCK_SIZE) {
            HAL_REFUSE_CDB("Block-oriented command byte count less than value calculated from block count");
        }
    }
    // This holds whether or not byteBlock is set.
    if (byteCount < count) {
        HAL_REFUSE_CDB("Byte count parameter must be greater than or equal to count parameter");
    }
}

void ATAPassThrough16::BuildCdb(uint16_t feature, uint16_t count, uint64_t lba, uint8_t command, bool extend,
                                uint8_t protocol, bool byteBlock, uint32_t byteCount)
{
    ValidateParameters(feature, count, lba, command, extend, protocol, byteBlock, byteCount);

    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = OPCODE;
    // PROTOCOL sits in bits 4-1 and EXTEND in bit 0. Example: PIO DATA-IN (4) with EXTEND gives (4
    // << 1) | 1 = 0x09.
    cdb[1] = static_cast<unsigned char>(((protocol & 0x0F) << 1) | (extend ? 1 : 0));
    unsigned char transfer = 0;
    if (protocol == PROTOCOL_PIO_DATA_IN || protocol == PROTOCOL_UDMA_DATA_IN) {
        transfer |= 0x08; // T_DIR: from the device
    }
    if (byteBlock) {
        transfer |= 0x04; // BYTE_BLOCK
    }
    if (byteCount != 0) {
        transfer |= 0x02; // T_LENGTH: the length stands in the COUNT field
    }
    cdb[2] = transfer;
    // With EXTEND, the high bytes of FEATURE and COUNT and LBA bits 47-24 go into the odd bytes
    // 3-11. The low bytes written below go into the even bytes 4-12 in both layouts.
    if (extend) {
        cdb[3] = static_cast<unsigned char>(feature >> 8);
        cdb[5] = static_cast<unsigned char>(count >> 8);
        cdb[7] = static_cast<unsigned char>(lba >> 24);
        cdb[9] = static_cast<unsigned char>(lba >> 32);
        cdb[11] = static_cast<unsigned char>(lba >> 40);
    } else {
        // A 28-bit command carries LBA bits 27-24 in the DEVICE field.
        cdb[13] = static_cast<unsigned char>((lba >> 24) & 0x0F);
    }
    cdb[4] = static_cast<unsigned char>(feature);
    cdb[6] = static_cast<unsigned char>(count);
    cdb[8] = static_cast<unsigned char>(lba);
    cdb[10] = static_cast<unsigned char>(lba >> 8);
    cdb[12] = static_cast<unsigned char>(lba >> 16);
    cdb[14] = command;
    cdb[15] = 0;
}

ATAIdentifyDevice::ATAIdentifyDevice()
{
    // One block in: a count of 1, byte-block transfer, PIO data-in and 512 bytes.
    BuildCdb(0, 1, 0, ATA_IDENTIFY_DEVICE, false, PROTOCOL_PIO_DATA_IN, true, BLOCK_SIZE);
    dataLength = BLOCK_SIZE;
}

ATASMARTReadLog::ATASMARTReadLog(uint32_t logAddress, uint32_t pageNumber, uint32_t blockCount)
{
    if (logAddress > 0xFF) {
        HAL_REFUSE_CDB("Bad logAddress value (0x" + cdb_text::HexDigits(logAddress) + ") - must fit into 8 bits");
    }
    if (blockCount == 0) {
        HAL_REFUSE_CDB("Block count must be non-0");
    }
    if (blockCount > 0xFF) {
        HAL_REFUSE_CDB("Bad block count value (0x" + cdb_text::HexDigits(blockCount) + ") - must fit into 8 bits");
    }
    if (pageNumber >= blockCount) {
        HAL_REFUSE_CDB("Page number exceeds 0-based block count");
    }
    dataLength = static_cast<uint64_t>(blockCount) * BLOCK_SIZE;
    // FEATURE carries the SMART subcommand and COUNT the block count. Adding logAddress (at most
    // 0xFF) to the signature places it in LBA bits 7-0 and leaves the signature's bytes in LBA
    // bits 15-8 and 23-16.
    BuildCdb(ATA_SMART_READ_LOG, static_cast<uint16_t>(blockCount), ATA_SMART_SIGNATURE + logAddress, ATA_SMART,
             false, PROTOCOL_PIO_DATA_IN, true, blockCount * BLOCK_SIZE);
}

ATAReadLogExt::ATAReadLogExt(uint32_t logAddress, uint32_t pageNumber, uint32_t blockCount)
{
    if (logAddress > 0xFF) {
        HAL_REFUSE_CDB("Bad logAddress value (0x" + cdb_text::HexDigits(logAddress) + ") - must fit into 8 bits");
    }
    if (pageNumber > 0xFFFF) {
        HAL_REFUSE_CDB("Bad pageNum value (0x" + cdb_text::HexDigits(pageNumber) + ") - must fit into 16 bits");
    }
    if (blockCount == 0) {
        HAL_REFUSE_CDB("Block count must be non-0");
    }
    if (blockCount > 0xFF) {
        HAL_REFUSE_CDB("Bad block count value (0x" + cdb_text::HexDigits(blockCount) + ") - must fit into 8 bits");
    }
    dataLength = static_cast<uint64_t>(blockCount) * BLOCK_SIZE;
    // The log address goes in LBA bits 7-0, the page's low byte in bits 15-8 and its high byte in
    // bits 39-32. Example: log 0x10 and page 0x0203 give 0x10 + 0x300 + 0x200000000 = 0x200000310.
    const uint64_t lba = logAddress + static_cast<uint64_t>(pageNumber & 0xFF) * 0x100 +
                         static_cast<uint64_t>((pageNumber >> 8) & 0xFF) * 0x100000000ull;
    // Only the 48-bit layout carries LBA bits 39-32; BuildCdb writes them into CDB byte 9.
    BuildCdb(0, static_cast<uint16_t>(blockCount), lba, ATA_READ_LOG_EXT, true, PROTOCOL_PIO_DATA_IN, true,
             blockCount * BLOCK_SIZE);
}

void ATADownloadMicrocode::SetDefaultSegmentSize(uint32_t blocks)
{
    // Both bounds keep a segment within the 16-bit block count that NextSegment splits between
    // COUNT and the LBA.
    if (blocks == 0) {
        HAL_REFUSE_CDB("Default segment size in blocks must be non-zero");
    }
    if (blocks > 0xFFFF) {
        HAL_REFUSE_CDB("Default segment size in blocks must fit into 16 bits");
    }
    defaultSegmentSize = blocks;
}

void ATADownloadMicrocode::ValidateParameters(uint32_t mode, uint32_t blockOffset, uint32_t blockCount)
{
    const std::string m = cdb_text::HexDigits(mode);
    switch (mode) {
    // Mode 0x07 also demands an offset of 0, then falls through to the count and range checks
    // shared with 0x03 and 0x0E.
    case 0x07:
        if (blockOffset != 0) {
            HAL_REFUSE_CDB("Block offset for mode 0x" + m + " must be zero");
        }
        [[fallthrough]];
    case 0x03:
    case 0x0E:
        if (blockCount == 0) {
            HAL_REFUSE_CDB("Block count for mode 0x" + m + " must be non-zero");
        }
        if (blockOffset > 0xFFFF) {
            HAL_REFUSE_CDB("Block offset for mode 0x" + m + " must fit into 16 bits");
        }
        if (blockCount > 0xFFFF) {
            HAL_REFUSE_CDB("Block count for mode 0x" + m + " must fit into 16 bits");
        }
        break;
    // Mode 0x0F moves no data, so both the offset and the count must be 0.
    case 0x0F:
        if (blockOffset != 0) {
            HAL_REFUSE_CDB("Block offset for mode 0x" + m + " must be zero");
        }
        if (blockCount != 0) {
            HAL_REFUSE_CDB("Block count for mode 0x" + m + " must be zero");
        }
        break;
    default:
        HAL_REFUSE_CDB("Unsupported DownloadMicrocode mode 0x" + m);
    }
}

uint32_t ATADownloadMicrocode::NextSegment(uint32_t mode, uint32_t& blockOffset, uint32_t& remainingBlocks)
{
    ValidateParameters(mode, blockOffset, remainingBlocks);
    // Modes 0x07 and 0x0F send everything that is left in one command; validation leaves 0x0F with
    // nothing left. Modes 0x03 and 0x0E are cut into segments of the default size.
    const uint32_t segment =
        (mode == 0x07 || mode == 0x0F) ? remainingBlocks : std::min(defaultSegmentSize, remainingBlocks);
    const uint32_t bytes = segment * BLOCK_SIZE;
    // The segment's low byte goes in COUNT, its high byte in LBA bits 7-0, and the block offset in
    // LBA bits 23-8. Example: default 64, 100 blocks remaining and offset 0 give a first segment
    // of 64 blocks (32768 bytes, LBA 0). The next call gives 36 blocks at offset 64, with LBA
    // 64*0x100 = 0x4000.
    const uint64_t lba = (segment >> 8) + static_cast<uint64_t>(blockOffset) * 0x100;
    BuildCdb(static_cast<uint16_t>(mode), static_cast<uint16_t>(segment & 0xFF), lba, ATA_DOWNLOAD_MICROCODE, false,
             mode == 0x0F ? PROTOCOL_NON_DATA : PROTOCOL_PIO_DATA_OUT, true, bytes);
    // Recorded before the offset advances, so this is the segment's first byte in the image.
    dataOffset = static_cast<uint64_t>(blockOffset) * BLOCK_SIZE;
    blockOffset += segment;
    remainingBlocks -= segment;
    dataLength = bytes;
    return bytes;
}

} // namespace hal
