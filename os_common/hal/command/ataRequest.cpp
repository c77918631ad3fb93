/*
 * Translates an ATA command into the storage library's ATARequest record. Classify admits only a
 * fixed set of command codes, taking SMART only with feature 0xD5, and gives each its data
 * direction and whether it uses the 48-bit layout. The CDB constructor reassembles feature, count
 * and LBA from the PASS-THROUGH(16) byte positions that ATAPassThrough16::BuildCdb writes, then
 * hands them to Setup. Setup checks count, buffer, size and direction against each other and
 * against the 28- or 48-bit ranges, throwing one of the class's exceptions before it changes
 * anything. It then clears and fills the record and points it at the caller's buffer and the
 * object's status area.
 */
#include "os_common/hal/command/ataRequest.h"

#include <cstring>

namespace hal {

namespace {

using Interface::SysMod::Command::EnTransferDirection;

enum class Direction { NoData, In, Out };

struct CommandClass {
    Direction direction;
    bool is48Bit;
};

constexpr uint16_t ATA_DOWNLOAD_MICROCODE = 0x92;
constexpr uint16_t ATA_DOWNLOAD_MICROCODE_DMA = 0x93;

// Returns false for any command or SMART feature outside this table; result is written only when
// it returns true.
bool Classify(uint16_t command, uint16_t feature, CommandClass& result)
{
    switch (command) {
    case 0x00:
    case 0x08:
        result = {Direction::NoData, false};
        return true;
    case 0x0B:
    case 0x2F:
        result = {Direction::In, true};
        return true;
    case ATA_DOWNLOAD_MICROCODE:
    case ATA_DOWNLOAD_MICROCODE_DMA:
        result = {Direction::Out, false};
        return true;
    case 0xB0:
        if (feature != 0xD5) {
            return false;
        }
        result = {Direction::In, false};
        return true;
    case 0xEC:
        result = {Direction::In, false};
        return true;
    default:
        return false;
    }
}

} // namespace

AtaRequest::AtaRequest()
{
    std::memset(&request, 0, sizeof(request));
    std::memset(statusArea, 0, sizeof(statusArea));
}

AtaRequest::AtaRequest(const unsigned char* cdb, void* buffer, uint32_t size) : AtaRequest()
{
    if (cdb == nullptr) {
        throw UnsupportedCommandFeatureException(__FILE__, __LINE__);
    }
    // The positions mirror ATAPassThrough16::BuildCdb: high bytes in the odd bytes 3-11, low bytes
    // in the even bytes 4-12, and the command in byte 14.
    const uint16_t command = cdb[14];
    const uint16_t feature = static_cast<uint16_t>((cdb[3] << 8) | cdb[4]);
    const uint16_t count = static_cast<uint16_t>((cdb[5] << 8) | cdb[6]);
    uint64_t lba = static_cast<uint64_t>(cdb[8]) | (static_cast<uint64_t>(cdb[10]) << 8) |
                   (static_cast<uint64_t>(cdb[12]) << 16) | (static_cast<uint64_t>(cdb[7]) << 24) |
                   (static_cast<uint64_t>(cdb[9]) << 32) | (static_cast<uint64_t>(cdb[11]) << 40);
    // Without EXTEND, LBA bits 27-24 stand in the DEVICE field; taking them
    // keeps such an address from being silently cut to 24 bits.
    if ((cdb[1] & 0x01) == 0) {
        lba |= static_cast<uint64_t>(cdb[13] & 0x0F) << 24;
    }
    Setup(command, feature, lba, count, buffer, size);
}

void AtaRequest::Setup(uint16_t command, uint16_t feature, uint64_t lba, uint16_t count, void* buffer,
                       uint32_t size)
{
    CommandClass kind{};
    if (!Classify(command, feature, kind)) {
        throw UnsupportedCommandFeatureException(__FILE__, __LINE__);
    }

    // DOWNLOAD MICROCODE counts its blocks in COUNT (bits 7-0) and LBA low
    // (bits 15-8); a count of 0 is the activation, which moves no data.
    uint32_t blocks = count;
    if (command == ATA_DOWNLOAD_MICROCODE || command == ATA_DOWNLOAD_MICROCODE_DMA) {
        // This matches the split used by ATADownloadMicrocode::NextSegment. Example: count 0x40
        // with LBA low byte 0x01 gives 0x140 = 320 blocks, which need a buffer of at least 163840
        // bytes.
        blocks = (count & 0xFF) | static_cast<uint32_t>((lba & 0xFF) << 8);
        if (blocks == 0) {
            kind.direction = Direction::NoData;
        }
    }

    // A command that moves blocks needs both a buffer and a size, plus a direction. A command that
    // moves none must have neither.
    if (blocks != 0) {
        if (buffer == nullptr || size == 0) {
            throw InconsistentCountBufferSizeException(__FILE__, __LINE__);
        }
        if (kind.direction != Direction::In && kind.direction != Direction::Out) {
            throw InconsistentSizeDirectionException(__FILE__, __LINE__);
        }
        if (static_cast<uint64_t>(size) < static_cast<uint64_t>(blocks) * 512) {
            throw CountExceedsSizeException(__FILE__, __LINE__);
        }
    } else {
        if (buffer != nullptr || size != 0) {
            throw InconsistentCountBufferSizeException(__FILE__, __LINE__);
        }
        if (kind.direction != Direction::NoData) {
            throw InconsistentSizeDirectionException(__FILE__, __LINE__);
        }
    }
    // A 48-bit command takes an LBA below 2^48. A 28-bit command needs a one-byte command, feature
    // and count and an LBA below 2^24, so a CDB whose DEVICE bits 27-24 are set is refused here.
    if (kind.is48Bit) {
        if (lba >= (1ull << 48)) {
            throw ParameterValueTooLargeException(__FILE__, __LINE__);
        }
    } else if (command > 0xFF || feature > 0xFF || count > 0xFF || lba >= (1ull << 24)) {
        throw ParameterValueTooLargeException(__FILE__, __LINE__);
    }

    EnTransferDirection direction;
    switch (kind.direction) {
    case Direction::In:
        direction = EnTransferDirection::In;
        break;
    case Direction::Out:
        direction = EnTransferDirection::Out;
        break;
    case Direction::NoData:
        direction = EnTransferDirection::None;
        break;
    default:
        throw UndefinedDataDirection(__FILE__, __LINE__);
    }

    // Cleared only once every check has passed, so a thrown refusal leaves the previous record as
    // it was.
    std::memset(&request, 0, sizeof(request));
    std::memset(statusArea, 0, sizeof(statusArea));
    request.direction = direction;
    request.timeout = TIMEOUT_SECONDS;
    if (kind.is48Bit) {
        // In the 48-bit layout the high bytes go into the previous task file, while the low bytes
        // go into the current one below.
        request.previousTaskFile.features = static_cast<uint8_t>(feature >> 8);
        request.previousTaskFile.count = static_cast<uint8_t>(count >> 8);
        request.previousTaskFile.lbaLow = static_cast<uint8_t>(lba >> 24);
        request.previousTaskFile.lbaMid = static_cast<uint8_t>(lba >> 32);
        request.previousTaskFile.lbaHigh = static_cast<uint8_t>(lba >> 40);
        request.previousTaskFile.command = static_cast<uint8_t>(command >> 8);
    }
    request.currentTaskFile.features = static_cast<uint8_t>(feature);
    request.currentTaskFile.count = static_cast<uint8_t>(count);
    request.currentTaskFile.lbaLow = static_cast<uint8_t>(lba);
    request.currentTaskFile.lbaMid = static_cast<uint8_t>(lba >> 8);
    request.currentTaskFile.lbaHigh = static_cast<uint8_t>(lba >> 16);
    request.currentTaskFile.device = 0;
    request.currentTaskFile.command = static_cast<uint8_t>(command);
    // With a size of 0 the buffer fields keep the zeros from the clear.
    if (size != 0) {
        request.dataBuffer = buffer;
        request.dataLength = size;
    }
    request.outputBuffer = statusArea;
    request.outputLength = STATUS_AREA_LENGTH;
}

} // namespace hal
