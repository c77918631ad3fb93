// ATA commands wrapped in the SCSI ATA PASS-THROUGH(16) CDB.
#pragma once

#include <cstdint>

#include "os_common/hal/command/cdbInterface.h"

namespace hal {

class ATAPassThrough16 : public CDBInterface {
public:
    static constexpr uint8_t OPCODE = 0x85;

    // PROTOCOL field values.
    static constexpr uint8_t PROTOCOL_NON_DATA = 3;
    static constexpr uint8_t PROTOCOL_PIO_DATA_IN = 4;
    static constexpr uint8_t PROTOCOL_PIO_DATA_OUT = 5;
    static constexpr uint8_t PROTOCOL_UDMA_DATA_IN = 10;
    static constexpr uint8_t PROTOCOL_UDMA_DATA_OUT = 11;

    // Holds the DEVICE RESET command until built otherwise.
    ATAPassThrough16();

    const unsigned char* GetCdb() const override;
    uint8_t GetOpcode() const override { return cdb[0]; }
    uint32_t GetCdbLength() const override;

    virtual void ValidateParameters(uint16_t feature, uint16_t count, uint64_t lba, uint8_t command, bool extend,
                                    uint8_t protocol, bool byteBlock, uint32_t byteCount);
    virtual void BuildCdb(uint16_t feature, uint16_t count, uint64_t lba, uint8_t command, bool extend,
                          uint8_t protocol, bool byteBlock, uint32_t byteCount);

private:
    unsigned char cdb[16];
};

// IDENTIFY DEVICE, one 512-byte block in.
class ATAIdentifyDevice : public ATAPassThrough16 {
public:
    ATAIdentifyDevice();
};

// DEVICE RESET, no data.
class ATADeviceReset : public ATAPassThrough16 {
public:
    ATADeviceReset() = default;
};

// SMART READ LOG of blockCount blocks of one log address.
class ATASMARTReadLog : public ATAPassThrough16 {
public:
    ATASMARTReadLog(uint32_t logAddress, uint32_t pageNumber, uint32_t blockCount);
};

// READ LOG EXT of blockCount blocks from a page of one log address.
class ATAReadLogExt : public ATAPassThrough16 {
public:
    ATAReadLogExt(uint32_t logAddress, uint32_t pageNumber, uint32_t blockCount);
};

// DOWNLOAD MICROCODE, one command per segment of 512-byte blocks.
class ATADownloadMicrocode : public ATAPassThrough16 {
public:
    static constexpr uint32_t DEFAULT_SEGMENT_BLOCKS = 64;

    ATADownloadMicrocode() = default;

    void SetDefaultSegmentSize(uint32_t blocks);
    uint32_t GetDefaultSegmentSize() const { return defaultSegmentSize; }
    static void ValidateParameters(uint32_t mode, uint32_t blockOffset, uint32_t blockCount);
    using ATAPassThrough16::ValidateParameters;
    // Builds the next command of the download, advances the caller's block
    // offset and remaining block count, and returns the segment's byte count.
    uint32_t NextSegment(uint32_t mode, uint32_t& blockOffset, uint32_t& remainingBlocks);

private:
    uint32_t defaultSegmentSize = DEFAULT_SEGMENT_BLOCKS;
};

} // namespace hal
