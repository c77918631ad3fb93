// What the WRITE BUFFER and DOWNLOAD MICROCODE commands share: an image that
// goes out whole or in segments, each segment pointed at by the CDB.
#pragma once

#include <cstdint>

#include "storage_library/commands/firmwareSegments.h"
#include "storage_library/commands/scsiCommand.h"

class FirmwareDownloadCommand : public ScsiCommand {
protected:
    FirmwareDownloadCommand(const unsigned char* image, uint32_t length) : m_image(image), m_length(length) {}

    // Points the CDB and the request at one part of the image.
    virtual void selectSegment(uint32_t offset, uint32_t length) = 0;
    // Whether every segment of the image fits the CDB; an image that is
    // missing while its length is not 0 never does.
    virtual bool segmentsFit(uint32_t segmentSize) const = 0;

    // The image in segments, each sent once; the first failure ends it.
    // Images the CDB cannot carry are refused.
    bool sendSegments(SCSIDevice& device, uint32_t segmentSize)
    {
        if (!segmentsFit(segmentSize)) {
            return refuse();
        }
        return FirmwareSegments::forEachSegment(m_length, segmentSize, [&](uint32_t offset, uint32_t size, bool) {
            selectSegment(offset, size);
            return ScsiCommand::send(device);
        });
    }

    const unsigned char* image() const { return m_image; }
    uint32_t length() const { return m_length; }
    // The part of the image at the offset; null without an image.
    unsigned char* imageAt(uint32_t offset) const
    {
        // Written only to the device: the request's data pointer is shared with reads.
        return m_image == nullptr ? nullptr : const_cast<unsigned char*>(m_image + offset);
    }
    bool imagePresent() const { return m_image != nullptr || m_length == 0; }

private:
    const unsigned char* m_image;
    uint32_t m_length;
};
