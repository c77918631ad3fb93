// WRITE BUFFER commands of the SCSI family: one command as built, the drive
// firmware download and the enclosure processor firmware download.
#pragma once

#include <cstdint>

#include "storage_library/commands/firmwareDownloadCommand.h"

// One WRITE BUFFER(10): mode, buffer id, offset 0 and the whole length;
// direction None when there is neither image nor length, else Out. Offsets
// and lengths the 24-bit fields cannot carry are refused.
class SCSIWriteBuffer : public FirmwareDownloadCommand {
public:
    static constexpr uint32_t MAX_FIELD = 0xFFFFFF;

    SCSIWriteBuffer(uint32_t mode, const unsigned char* image, uint32_t length, uint8_t bufferId);
    bool send(SCSIDevice& device) override;

protected:
    void selectSegment(uint32_t offset, uint32_t length) override;
    bool segmentsFit(uint32_t segmentSize) const override;
    // The whole image as one command, sent with the given send.
    template <class Send>
    bool sendWhole(Send send);

private:
    unsigned char m_cdb[10];
};

// Drive firmware by WRITE BUFFER. Modes 4, 5 and 15 send the whole image in
// one command; modes 1, 6, 7 and 14 send it in segments; other modes send
// nothing and fail.
class FlashPhysicalDriveFirmware : public SCSIWriteBuffer {
public:
    FlashPhysicalDriveFirmware(uint32_t mode, const unsigned char* image, uint32_t length, uint32_t segmentSize,
                               uint8_t bufferId);
    bool send(SCSIDevice& device) override;

private:
    uint32_t m_mode;
    uint32_t m_segmentSize;
};

// Enclosure processor firmware by WRITE BUFFER, every command sent with the
// retrying send. Modes 5 and 15: the whole image at once. Modes 1, 7 and 14:
// segments, each under the process-wide enclosure segment lock and each full
// one followed by 50 ms. Modes 107h and 10Eh: an S-record text image (sent
// with mode 7 or 14), checked whole first, in chunks of whole records without
// lock or pause. Other modes and malformed images send nothing and fail.
class FlashSESFirmware : public SCSIWriteBuffer {
public:
    static constexpr uint32_t SEGMENT_PAUSE_MS = 50;

    FlashSESFirmware(uint32_t mode, const unsigned char* image, uint32_t length, uint32_t segmentSize,
                     uint8_t bufferId);
    // The outcome is that of the last command sent.
    bool send(SCSIDevice& device) override;
    // INFORMATION field of the sense data of the last command that failed.
    uint32_t getSenseInformation() const { return m_senseInformation; }

private:
    bool sendPart(SCSIDevice& device);
    bool sendSegments(SCSIDevice& device);
    bool sendSRecords(SCSIDevice& device);

    uint32_t m_mode;
    uint32_t m_segmentSize;
    uint32_t m_senseInformation = 0;
};
