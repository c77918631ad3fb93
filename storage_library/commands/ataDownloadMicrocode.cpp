#include "storage_library/commands/ataDownloadMicrocode.h"

#include "storage_library/commands/firmwareSegments.h"

SCSIATADownloadMicrocode::SCSIATADownloadMicrocode(uint32_t subcommand, const unsigned char* image, uint32_t length)
    : m_cdb{0x85, 0x0A, 0x06, 0, static_cast<unsigned char>(subcommand), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0},
      m_image(image), m_length(length)
{
    selectSegment(0, length);
}

void SCSIATADownloadMicrocode::selectSegment(uint32_t offset, uint32_t length)
{
    const uint32_t blocks = length / BLOCK;
    const uint32_t offsetBlocks = offset / BLOCK;
    m_cdb[6] = static_cast<unsigned char>(blocks);
    m_cdb[8] = static_cast<unsigned char>(blocks >> 8);
    m_cdb[10] = static_cast<unsigned char>(offsetBlocks);
    m_cdb[12] = static_cast<unsigned char>(offsetBlocks >> 8);
    auto& request = getRequest();
    request.cdb = m_cdb;
    request.cdbLength = sizeof(m_cdb);
    request.direction = DataDirection::Out;
    // Written only to the device: the request's data pointer is shared with reads.
    request.dataBuffer = m_image == nullptr ? nullptr : const_cast<unsigned char*>(m_image + offset);
    request.dataLength = length;
}

bool SCSIATADownloadMicrocode::segmentsFit(uint32_t segmentSize) const
{
    return (m_image != nullptr || m_length == 0) &&
           FirmwareSegments::segmentsFit(m_length, segmentSize, BLOCK, MAX_BLOCKS);
}

bool SCSIATADownloadMicrocode::send(SCSIDevice& device)
{
    if (!segmentsFit(m_length == 0 ? BLOCK : m_length)) {
        return refuse();
    }
    selectSegment(0, m_length);
    return ScsiCommand::send(device);
}

FlashATAPhysicalDriveFirmware::FlashATAPhysicalDriveFirmware(uint32_t subcommand, const unsigned char* image,
                                                             uint32_t length, uint32_t segmentSize)
    : SCSIATADownloadMicrocode(subcommand, image, length), m_subcommand(subcommand), m_segmentSize(segmentSize)
{
}

bool FlashATAPhysicalDriveFirmware::send(SCSIDevice& device)
{
    switch (m_subcommand) {
    case 7:
    case 15:
        return SCSIATADownloadMicrocode::send(device);
    case 3:
    case 14:
        if (!segmentsFit(m_segmentSize)) {
            return refuse();
        }
        return FirmwareSegments::forEachSegment(length(), m_segmentSize, [&](uint32_t offset, uint32_t size, bool) {
            selectSegment(offset, size);
            return ScsiCommand::send(device);
        });
    default:
        return refuse();
    }
}
