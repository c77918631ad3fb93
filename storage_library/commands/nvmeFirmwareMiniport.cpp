/*
 * Sends NVMe firmware download and activation as SCSI miniport firmware requests on the drive's
 * device node, and ignores the NVMEDevice passed to send. Each request is one zeroed buffer: an
 * SRB_IO_CONTROL header, a FIRMWARE_REQUEST_BLOCK at offset 28, and the download or activate
 * structure at offset 56. The same buffer is sent as input and output. The download opens the node
 * and sends the image one segment at a time; if a segment fails, the whole image is sent again
 * from offset 0 without segment flags. The commit sends one activate request and maps a
 * power-cycle-required return code to completion status 0x110.
 */
#include "storage_library/commands/nvmeFirmwareMiniport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win_storage_ioctl.h"
#include "platform/windows.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/transportAddress.h"

namespace {

using Core::SysMod::putField;

constexpr const char FIRMWARE_SIGNATURE[] = "FIRMWARE";
constexpr uint32_t FIRMWARE_TIMEOUT = 30;
constexpr size_t HEADER_SIZE = sizeof(SRB_IO_CONTROL);
constexpr size_t REQUEST_BLOCK_OFFSET = HEADER_SIZE;                                  // 28
constexpr size_t PAYLOAD_OFFSET = REQUEST_BLOCK_OFFSET + sizeof(FIRMWARE_REQUEST_BLOCK); // 52, 56 aligned
constexpr size_t DOWNLOAD_OFFSET = 56;
constexpr size_t DOWNLOAD_HEADER = offsetof(STORAGE_FIRMWARE_DOWNLOAD, ImageBuffer); // 24
constexpr size_t IMAGE_OFFSET = DOWNLOAD_OFFSET + DOWNLOAD_HEADER;                     // 80
// A power cycle resets the whole NVM subsystem: the status a drive's own
// commit gives for that rule.
constexpr uint16_t POWER_CYCLE_COMPLETION = 0x110;
static_assert(PAYLOAD_OFFSET <= DOWNLOAD_OFFSET && IMAGE_OFFSET == 80);

// Every request points its data at offset 56, the first 8-aligned offset after the 52-byte end of
// the block; that is where the download or activate structure is written.
void fillRequestBlock(unsigned char* b, uint32_t function, uint32_t flags, uint32_t dataLength)
{
    FIRMWARE_REQUEST_BLOCK block{};
    block.Version = FIRMWARE_REQUEST_BLOCK_STRUCTURE_VERSION;
    block.Size = sizeof(FIRMWARE_REQUEST_BLOCK);
    block.Function = function;
    block.Flags = flags;
    block.DataBufferOffset = DOWNLOAD_OFFSET;
    block.DataBufferLength = dataLength;
    std::memcpy(b + REQUEST_BLOCK_OFFSET, &block, sizeof(block));
}

// One firmware request, sent once (no busy retry); its ReturnCode.
bool sendFirmwareRequest(Core::SysMod::DeviceNode& node, std::vector<unsigned char>& buffer, uint32_t& returnCode)
{
    DWORD returned = 0;
    uint32_t error = 0;
    const DWORD size = static_cast<DWORD>(buffer.size());
    // Input and output share one buffer, so the reply header overwrites the request in place.
    const bool ok = Core::SysMod::SendTargetIoControl(node.target(), node.handle(), IOCTL_SCSI_MINIPORT, buffer.data(),
                                                      size, buffer.data(), size, &returned, &error, 1);
    // The return code is read from the header even when the call fails; success needs both the
    // call and a reply at least as long as the header.
    returnCode = Core::SysMod::miniportReturnCode(buffer.data());
    return ok && returned >= HEADER_SIZE;
}

} // namespace

WindowsSDK10NVMEFirmwareDownload::WindowsSDK10NVMEFirmwareDownload(const std::string& driveAddress,
                                                                   const unsigned char* image, uint32_t totalDwords,
                                                                   uint32_t chunkDwords)
    : NVMEFirmwareDownload(image, totalDwords, chunkDwords), m_address(driveAddress)
{
}

bool WindowsSDK10NVMEFirmwareDownload::sendPass(Core::SysMod::DeviceNode& node, bool segmentFlags)
{
    // Example: 5 chunk dwords give 20 chunk bytes and a 16-byte segment, while the buffer still
    // holds all 20 bytes plus the 80-byte prefix.
    const uint32_t chunkBytes = m_chunkDwords * 4;
    const uint32_t segment = chunkBytes / 8 * 8;
    const uint64_t imageBytes = static_cast<uint64_t>(m_totalDwords) * 4;
    const uint32_t size = chunkBytes + static_cast<uint32_t>(IMAGE_OFFSET);
    std::vector<unsigned char> buffer(size);
    uint64_t offset = 0;
    bool first = true;
    // Because this is a do-while loop, an empty image still sends one request of 0 bytes, flagged
    // as the last segment.
    do {
        // The final segment is whatever remains of the image, so it may be shorter than a segment
        // and need not be a multiple of 8.
        const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(segment, imageBytes - offset));
        const bool last = offset + bytes >= imageBytes;
        uint32_t flags = FIRMWARE_REQUEST_FLAG_CONTROLLER;
        // The last-segment test comes first, so a single-segment image carries only the
        // last-segment flag, never both.
        if (segmentFlags && last)
            flags |= FIRMWARE_REQUEST_FLAG_LAST_SEGMENT;
        else if (segmentFlags && first)
            flags |= FIRMWARE_REQUEST_FLAG_FIRST_SEGMENT;
        // Clearing the buffer each round keeps a short final segment from carrying the tail bytes
        // of the segment before it.
        std::fill(buffer.begin(), buffer.end(), 0);
        unsigned char* b = buffer.data();
        // The header's length covers everything after the 28-byte header itself.
        Core::SysMod::fillMiniportHeader(b, FIRMWARE_SIGNATURE, FIRMWARE_TIMEOUT, IOCTL_SCSI_MINIPORT_FIRMWARE,
                                         size - static_cast<uint32_t>(HEADER_SIZE));
        // The declared data length is the whole chunk plus the 24-byte download header, not this
        // segment's size; BufferSize below carries the actual byte count.
        fillRequestBlock(b, FIRMWARE_FUNCTION_DOWNLOAD, flags, chunkBytes + static_cast<uint32_t>(DOWNLOAD_HEADER));
        putField<uint32_t>(b, DOWNLOAD_OFFSET + offsetof(STORAGE_FIRMWARE_DOWNLOAD, Version),
                           STORAGE_FIRMWARE_DOWNLOAD_STRUCTURE_VERSION);
        putField<uint32_t>(b, DOWNLOAD_OFFSET + offsetof(STORAGE_FIRMWARE_DOWNLOAD, Size), DOWNLOAD_HEADER);
        // The offset counts bytes from the start of the image and grows by one segment each round.
        putField<uint64_t>(b, DOWNLOAD_OFFSET + offsetof(STORAGE_FIRMWARE_DOWNLOAD, Offset), offset);
        putField<uint64_t>(b, DOWNLOAD_OFFSET + offsetof(STORAGE_FIRMWARE_DOWNLOAD, BufferSize), bytes);
        if (bytes != 0)
            std::memcpy(b + IMAGE_OFFSET, m_image + offset, bytes);
        uint32_t returnCode = 0;
        // A failed request or a nonzero return code ends the pass; nothing is resent within the
        // pass.
        if (!sendFirmwareRequest(node, buffer, returnCode) || returnCode != 0)
            return false;
        offset += bytes;
        first = false;
    } while (offset < imageBytes);
    return true;
}

// With one dword the rounded segment would be 0 bytes and the loop would never advance. The upper
// bound keeps chunk bytes plus the 80-byte prefix within 32 bits. The device argument is not used;
// the node comes from the stored address.
bool WindowsSDK10NVMEFirmwareDownload::send(NVMEDevice&)
{
    // A segment is at least 8 bytes.
    if (m_chunkDwords < 2 || m_chunkDwords > (UINT32_MAX - IMAGE_OFFSET) / 4)
        return false;
    Core::SysMod::DeviceNode node(*Core::SysMod::ParsedTransportAddress(m_address), false);
    if (!node.IsOpen())
        return false;
    // The second pass runs only when the first fails, and it restarts the image at offset 0.
    return sendPass(node, true) || sendPass(node, false);
}

// The commit action is fixed at 0, and the third argument still becomes the command's timeout
// through the base constructor.
WindowsSDK10NVMEFirmwareCommit::WindowsSDK10NVMEFirmwareCommit(const std::string& driveAddress, uint32_t slot,
                                                               uint32_t unused)
    : NVMEFirmwareCommit(0, slot, unused), m_address(driveAddress)
{
}

bool WindowsSDK10NVMEFirmwareCommit::send(NVMEDevice&)
{
    Core::SysMod::DeviceNode node(*Core::SysMod::ParsedTransportAddress(m_address), false);
    if (!node.IsOpen())
        return false;
    // The 56-byte prefix plus the 12-byte activate structure.
    constexpr size_t ACTIVATE_SIZE = DOWNLOAD_OFFSET + sizeof(STORAGE_FIRMWARE_ACTIVATE); // 68
    std::vector<unsigned char> buffer(ACTIVATE_SIZE, 0);
    unsigned char* b = buffer.data();
    Core::SysMod::fillMiniportHeader(b, FIRMWARE_SIGNATURE, FIRMWARE_TIMEOUT, IOCTL_SCSI_MINIPORT_FIRMWARE,
                                     ACTIVATE_SIZE - HEADER_SIZE);
    // The data length covers only the activate structure, which starts at offset 56 as set by
    // fillRequestBlock.
    fillRequestBlock(b, FIRMWARE_FUNCTION_ACTIVATE, FIRMWARE_REQUEST_FLAG_CONTROLLER,
                     sizeof(STORAGE_FIRMWARE_ACTIVATE));
    STORAGE_FIRMWARE_ACTIVATE activate{};
    activate.Version = STORAGE_FIRMWARE_ACTIVATE_STRUCTURE_VERSION;
    activate.Size = sizeof(STORAGE_FIRMWARE_ACTIVATE);
    // The slot is narrowed to a single byte.
    activate.SlotToActivate = static_cast<UCHAR>(m_slot);
    std::memcpy(b + DOWNLOAD_OFFSET, &activate, sizeof(activate));
    uint32_t returnCode = 0;
    if (!sendFirmwareRequest(node, buffer, returnCode))
        return false;
    // Status 0x110 is recorded only for the power-cycle code, and the send still returns false
    // because that code is not 0.
    if (returnCode == FIRMWARE_STATUS_POWER_CYCLE_REQUIRED)
        setCompletionStatus(POWER_CYCLE_COMPLETION);
    return returnCode == 0;
}
