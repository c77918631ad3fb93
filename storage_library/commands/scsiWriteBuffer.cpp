/*
 * Sends firmware images with WRITE BUFFER(10). selectSegment writes a 24-bit offset and length
 * into the CDB and points the request's data at that part of the image, and each send path selects
 * parts and then sends them. Drive downloads choose whole or segmented sending by mode. Enclosure
 * downloads go through sendPart, which retries and keeps the failing sense information, and send
 * the whole image, fixed-size segments under a process-wide lock, or chunks of a checked S-record
 * text.
 */
#include "storage_library/commands/scsiWriteBuffer.h"

#include <vector>

#include "storage_library/commands/firmwareSegments.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/commands/srecordImage.h"
#include "storage_library/sysmod/byteOrder.h"
#include "storage_library/common/synchronization.h"
#include "storage_library/common/timing.h"

namespace {

// Serialises the segments of enclosure firmware downloads of all threads.
Common::Synchronization::ProcessMutex& enclosureSegmentLock()
{
    static Common::Synchronization::ProcessMutex mutex;
    return mutex;
}

} // namespace

SCSIWriteBuffer::SCSIWriteBuffer(uint32_t mode, const unsigned char* image, uint32_t length, uint8_t bufferId)
    : FirmwareDownloadCommand(image, length), m_cdb{0x3B, static_cast<unsigned char>(mode), bufferId, 0, 0, 0, 0, 0, 0, 0}
{
    // The constructor selects the whole image, so the request is complete even before send.
    selectSegment(0, length);
}

void SCSIWriteBuffer::selectSegment(uint32_t offset, uint32_t length)
{
    Core::SysMod::putBigEndian(m_cdb, 3, offset, 3);
    Core::SysMod::putBigEndian(m_cdb, 6, length, 3);
    auto& request = getRequest();
    request.cdb = m_cdb;
    request.cdbLength = sizeof(m_cdb);
    request.dataBuffer = imageAt(offset);
    request.dataLength = length;
    request.direction = request.dataBuffer == nullptr && length == 0 ? DataDirection::None : DataDirection::Out;
}

template <class Send>
bool SCSIWriteBuffer::sendWhole(Send send)
{
    // A zero-length image is checked with segment size 1 so the fit test never gets a segment size
    // of 0; otherwise the whole image counts as one segment.
    if (!segmentsFit(length() == 0 ? 1 : length())) {
        return refuse();
    }
    selectSegment(0, length());
    return send();
}

bool SCSIWriteBuffer::segmentsFit(uint32_t segmentSize) const
{
    return imagePresent() && FirmwareSegments::segmentsFit(length(), segmentSize, 1, MAX_FIELD);
}

bool SCSIWriteBuffer::send(SCSIDevice& device)
{
    return sendWhole([&] { return ScsiCommand::send(device); });
}

FlashPhysicalDriveFirmware::FlashPhysicalDriveFirmware(uint32_t mode, const unsigned char* image, uint32_t length,
                                                       uint32_t segmentSize, uint8_t bufferId)
    : SCSIWriteBuffer(mode, image, length, bufferId), m_mode(mode), m_segmentSize(segmentSize)
{
}

bool FlashPhysicalDriveFirmware::send(SCSIDevice& device)
{
    switch (m_mode) {
    case 4:
    case 5:
    case 15:
        return SCSIWriteBuffer::send(device);
    case 1:
    case 6:
    case 7:
    case 14:
        return sendSegments(device, m_segmentSize);
    default:
        return refuse();
    }
}

// Only the low byte of mode goes into the CDB: 0x107 sends mode 7 and 0x10E sends mode 14, while
// m_mode keeps the full value for the dispatch in send.
FlashSESFirmware::FlashSESFirmware(uint32_t mode, const unsigned char* image, uint32_t length, uint32_t segmentSize,
                                   uint8_t bufferId)
    : SCSIWriteBuffer(mode & 0xFF, image, length, bufferId), m_mode(mode), m_segmentSize(segmentSize)
{
}

bool FlashSESFirmware::sendPart(SCSIDevice& device)
{
    if (sendWithRetry(device)) {
        return true;
    }
    m_senseInformation = lastSenseInformation();
    return false;
}

bool FlashSESFirmware::send(SCSIDevice& device)
{
    // Cleared first so the value read afterwards comes from this download only.
    m_senseInformation = 0;
    switch (m_mode) {
    case 5:
    case 15:
        return sendWhole([&] { return sendPart(device); });
    case 1:
    case 7:
    case 14:
        return sendSegments(device);
    case 0x107:
    case 0x10E:
        return sendSRecords(device);
    default:
        return refuse();
    }
}

bool FlashSESFirmware::sendSegments(SCSIDevice& device)
{
    if (!segmentsFit(m_segmentSize)) {
        return refuse();
    }
    return FirmwareSegments::forEachSegment(length(), m_segmentSize, [&](uint32_t offset, uint32_t size, bool full) {
        bool sent = false;
        {
            // The lock spans selecting and sending one segment, so no other thread's enclosure
            // segment is sent meanwhile; the pause after a full segment runs after the lock is
            // released.
            Common::Synchronization::ScopedMutexLock<Common::Synchronization::ProcessMutex> lock(enclosureSegmentLock());
            selectSegment(offset, size);
            sent = sendPart(device);
        }
        if (full) {
            Common::sleepMilliseconds(SEGMENT_PAUSE_MS);
        }
        return sent;
    });
}

bool FlashSESFirmware::sendSRecords(SCSIDevice& device)
{
    std::vector<SRecordImage::Chunk> chunks;
    // The whole text is checked and cut before the first command, so a malformed image sends
    // nothing; the length cap keeps every chunk offset within the 24-bit field.
    if (length() > MAX_FIELD || !SRecordImage::cut(image(), length(), SRecordImage::CHUNK_TARGET, chunks)) {
        return refuse();
    }
    for (const auto& chunk : chunks) {
        selectSegment(chunk.offset, chunk.length);
        if (!sendPart(device)) {
            return false;
        }
    }
    return true;
}
