/*
 * Builds the ATA PASS-THROUGH(16) CDB for DOWNLOAD MICROCODE once, with the subcommand in byte 4
 * and the ATA command in byte 14. Each time a segment is selected, only its length and offset
 * bytes are rewritten. The firmware variant picks by subcommand between the single-command send
 * here and the segmented send of the base class.
 */
#include "storage_library/commands/ataDownloadMicrocode.h"


SCSIATADownloadMicrocode::SCSIATADownloadMicrocode(uint32_t subcommand, const unsigned char* image, uint32_t length)
    : FirmwareDownloadCommand(image, length),
      m_cdb{0x85, 0x0A, 0x06, 0, static_cast<unsigned char>(subcommand), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x92, 0}
{
    selectSegment(0, length);
}

void SCSIATADownloadMicrocode::selectSegment(uint32_t offset, uint32_t length)
{
    const uint32_t blocks = length / BLOCK;
    const uint32_t offsetBlocks = offset / BLOCK;
    // Each 16-bit count is split low byte first over alternating CDB bytes: 256 blocks give cdb[6]
    // 0x00 and cdb[8] 0x01. Sizes are floored to whole blocks here.
    m_cdb[6] = static_cast<unsigned char>(blocks);
    m_cdb[8] = static_cast<unsigned char>(blocks >> 8);
    m_cdb[10] = static_cast<unsigned char>(offsetBlocks);
    m_cdb[12] = static_cast<unsigned char>(offsetBlocks >> 8);
    auto& request = getRequest();
    request.cdb = m_cdb;
    request.cdbLength = sizeof(m_cdb);
    request.direction = DataDirection::Out;
    request.dataBuffer = imageAt(offset);
    request.dataLength = length;
}

bool SCSIATADownloadMicrocode::segmentsFit(uint32_t segmentSize) const
{
    return imagePresent() && FirmwareSegments::segmentsFit(length(), segmentSize, BLOCK, MAX_BLOCKS);
}

bool SCSIATADownloadMicrocode::send(SCSIDevice& device)
{
    // An empty image is checked with a one-block segment size, so segmentsFit never gets zero;
    // otherwise the whole image must fit in one command.
    if (!segmentsFit(length() == 0 ? BLOCK : length())) {
        return refuse();
    }
    // Selects the whole image again, so the request never carries a segment left by an earlier
    // selectSegment call.
    selectSegment(0, length());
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
        return sendSegments(device, m_segmentSize);
    default:
        return refuse();
    }
}
