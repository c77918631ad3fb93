// ATA DOWNLOAD MICROCODE carried in an ATA PASS-THROUGH(16) CDB through the
// SCSI transport: one command as built, and the drive firmware download.
#pragma once

#include <cstdint>

#include "storage_library/commands/firmwareDownloadCommand.h"

// One DOWNLOAD MICROCODE (PIO data-out, length in 512-byte blocks in the
// sector count and LBA low fields, offset in blocks in LBA mid and high),
// always direction Out. Lengths that are no whole number of blocks, and
// counts or offsets beyond the 16-bit fields, are refused.
class SCSIATADownloadMicrocode : public FirmwareDownloadCommand {
public:
    static constexpr uint32_t BLOCK = 512;
    static constexpr uint32_t MAX_BLOCKS = 0xFFFF;

    SCSIATADownloadMicrocode(uint32_t subcommand, const unsigned char* image, uint32_t length);
    bool send(SCSIDevice& device) override;

protected:
    void selectSegment(uint32_t offset, uint32_t length) override;
    bool segmentsFit(uint32_t segmentSize) const override;

private:
    unsigned char m_cdb[16];
};

// Drive firmware by DOWNLOAD MICROCODE. Subcommands 7 and 15 send the image
// in one command; 3 and 14 send it in segments; any other subcommand sends
// nothing and fails.
class FlashATAPhysicalDriveFirmware : public SCSIATADownloadMicrocode {
public:
    FlashATAPhysicalDriveFirmware(uint32_t subcommand, const unsigned char* image, uint32_t length,
                                  uint32_t segmentSize);
    bool send(SCSIDevice& device) override;

private:
    uint32_t m_subcommand;
    uint32_t m_segmentSize;
};
