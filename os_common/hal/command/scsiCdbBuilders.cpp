/*
 * Builds SCSI CDBs into fixed arrays held by each builder: short fixed commands, INQUIRY, MODE
 * SENSE(10), REPORT SUPPORTED OPERATION CODES, READ/WRITE BUFFER segments and controller
 * diagnostic commands. The builders that take arguments check them through HAL_REFUSE_CDB before
 * writing any field, then clear the array, write the opcode and the fields, and record the data
 * length. Inquiry, ModeSense10, the buffer builders and the diagnostic builders report a CDB only
 * while byte 0 holds their opcode; REPORT SUPPORTED OPERATION CODES keys on a non-zero allocation
 * length instead. The buffer builders are driven in a loop: each NextSegment call validates the
 * mode, builds one segment, stores its length and offset, and advances the caller's offset and
 * remaining count.
 */
#include "os_common/hal/command/scsiCdbBuilders.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hal {

namespace {

constexpr uint64_t LIMIT_16_BITS = 0xFFFF;
constexpr uint64_t LIMIT_24_BITS = 0xFFFFFF;

// Writes the low bytes of value, most significant first, and drops any higher bits. Example:
// 0x123456 in 3 bytes gives 12 34 56.
void PutBigEndian(unsigned char* target, uint64_t value, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i) {
        target[bytes - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The reverse of PutBigEndian. Example: bytes 00 00 10 00 read as 0x1000.
uint64_t GetBigEndian(const unsigned char* source, unsigned int bytes)
{
    uint64_t value = 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        value = (value << 8) | source[i];
    }
    return value;
}

// A CDB is there to send once its operation code is in place.
template <std::size_t N>
const unsigned char* BuiltCdb(const unsigned char (&cdb)[N], uint8_t opcode)
{
    return cdb[0] == opcode ? cdb : nullptr;
}

template <std::size_t N>
uint32_t BuiltCdbLength(const unsigned char (&cdb)[N], uint8_t opcode)
{
    return cdb[0] == opcode ? static_cast<uint32_t>(N) : 0;
}

} // namespace

// ---- six-byte builders ----------------------------------------------------

TestUnitReady::TestUnitReady()
{
    // TEST UNIT READY is all zero, operation code included.
    std::memset(cdb, 0, sizeof(cdb));
}

RequestSense::RequestSense()
{
    std::memset(cdb, 0, sizeof(cdb));
    // The qualified name runs this class's own build from the constructor.
    RequestSense::BuildCdb();
}

void RequestSense::BuildCdb()
{
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = 0x03;
    cdb[1] = 0x00; // DESC clear: fixed-format sense
    cdb[4] = 0x00; // ALLOCATION LENGTH
}

StartStopUnit::StartStopUnit(bool immediate)
{
    std::memset(cdb, 0, sizeof(cdb));
    StartStopUnit::BuildCdb(immediate);
}

void StartStopUnit::BuildCdb(bool immediate)
{
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = 0x1B;
    cdb[1] = immediate ? 0x01 : 0x00; // IMMED
    cdb[4] = 0x01;                    // START
}

// ---- INQUIRY ---------------------------------------------------------------

Inquiry::Inquiry()
{
    std::memset(cdb, 0, sizeof(cdb));
}

const unsigned char* Inquiry::GetCdb() const
{
    return BuiltCdb(cdb, OPCODE);
}

uint32_t Inquiry::GetCdbLength() const
{
    return BuiltCdbLength(cdb, OPCODE);
}

void Inquiry::BuildCdb(uint64_t size, bool evpd, uint32_t pageCode)
{
    if (size == 0) {
        HAL_REFUSE_CDB("Inquiry data size must be non-0\n");
    }
    if (size > LIMIT_16_BITS) {
        HAL_REFUSE_CDB("Inquiry data size must fit in 16 bits\n");
    }
    // A page code requires EVPD: with EVPD set up to 0xFF is accepted, and without it only 0.
    if (evpd && pageCode > 0xFF) {
        HAL_REFUSE_CDB("Inquiry VPD Page Code must fit in 8 bits\n");
    }
    if (!evpd && pageCode != 0) {
        HAL_REFUSE_CDB("Non-0 Page Code with clear EVPD flag\n");
    }
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = OPCODE;
    if (evpd) {
        cdb[1] = 0x01;
        cdb[2] = static_cast<unsigned char>(pageCode);
    }
    // The allocation length goes in bytes 3-4. Example: size 0x0100 puts 0x01 in byte 3 and 0x00
    // in byte 4.
    PutBigEndian(&cdb[3], size, 2);
    dataLength = size;
}

// ---- MODE SENSE(10) --------------------------------------------------------

ModeSense10::ModeSense10()
{
    std::memset(cdb, 0, sizeof(cdb));
}

const unsigned char* ModeSense10::GetCdb() const
{
    return BuiltCdb(cdb, OPCODE);
}

uint32_t ModeSense10::GetCdbLength() const
{
    return BuiltCdbLength(cdb, OPCODE);
}

void ModeSense10::BuildCdb(uint64_t size, uint32_t pageCode, uint32_t subpageCode)
{
    if (size == 0) {
        HAL_REFUSE_CDB("Mode Sense 10 data size must be non-0\n");
    }
    if (size > LIMIT_16_BITS) {
        HAL_REFUSE_CDB("Mode Sense 10 data size must fit in 16 bits\n");
    }
    // Keeping the page code at or below 63 leaves bits 7-6 of byte 2, the page control, at 00b.
    if (pageCode > 63) {
        HAL_REFUSE_CDB("Mode Sense 10 page code must fit in 6 bits\n");
    }
    if (subpageCode > 255) {
        HAL_REFUSE_CDB("Mode Sense 10 subpage code must fit in 8 bits\n");
    }
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = OPCODE;
    cdb[1] = 0x08; // DBD set, LLBAA clear
    cdb[2] = static_cast<unsigned char>(pageCode); // page control 00b: current values
    cdb[3] = static_cast<unsigned char>(subpageCode);
    // The allocation length goes in bytes 7-8, big-endian.
    PutBigEndian(&cdb[7], size, 2);
    dataLength = size;
}

// ---- REPORT SUPPORTED OPERATION CODES ---------------------------------------

ReportSupportedOpCodes::ReportSupportedOpCodes(uint32_t allocationLength)
{
    std::memset(cdb, 0, sizeof(cdb));
    if (allocationLength == 0) {
        HAL_REFUSE_CDB("Allocation length cannot be zero\n");
    }
    cdb[0] = OPCODE;
    cdb[1] = 0x0C; // service action: REPORT SUPPORTED OPERATION CODES
    cdb[2] = 0x02; // RCTD clear, reporting options 010b
    cdb[3] = 0x3B; // requested operation code: WRITE BUFFER
    cdb[4] = 0x00; // requested service action 1
    cdb[5] = 0x01;
    PutBigEndian(&cdb[6], allocationLength, 4);
    dataLength = allocationLength;
}

const unsigned char* ReportSupportedOpCodes::GetCdb() const
{
    // Validity rests on the allocation length in bytes 6-9, which the constructor refuses to leave
    // at zero.
    return GetBigEndian(&cdb[6], 4) != 0 ? cdb : nullptr;
}

uint32_t ReportSupportedOpCodes::GetCdbLength() const
{
    return GetBigEndian(&cdb[6], 4) != 0 ? sizeof(cdb) : 0;
}

// ---- READ / WRITE BUFFER ----------------------------------------------------

ReadWriteBufferBase::ReadWriteBufferBase(uint8_t opcode, uint64_t segmentSize)
    : opcode(opcode), segmentSize(segmentSize)
{
    std::memset(cdb, 0, sizeof(cdb));
    if (segmentSize == 0) {
        HAL_REFUSE_CDB("Read/Write Buffer segment size must be non-zero");
    }
    // Together with the 24-bit bound below, the largest accepted size is 0xFFFE00 = 16776704
    // bytes, the highest multiple of 512 that fits in 24 bits.
    if (segmentSize % 512 != 0) {
        HAL_REFUSE_CDB("Read/Write Buffer segment size must be an integral number of 512-byte blocks");
    }
    // A segment's byte count goes into a 24-bit field.
    if (segmentSize > LIMIT_24_BITS) {
        HAL_REFUSE_CDB("Read/Write Buffer segment size must fit in 24 bits");
    }
}

const unsigned char* ReadWriteBufferBase::GetCdb() const
{
    return BuiltCdb(cdb, opcode);
}

uint32_t ReadWriteBufferBase::GetCdbLength() const
{
    return BuiltCdbLength(cdb, opcode);
}

void ReadWriteBufferBase::FillCdb(uint32_t mode, uint32_t modeSpecific, uint64_t offset, uint64_t length)
{
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = opcode;
    // The mode fills bits 4-0 and the mode-specific value bits 7-5. Example: mode 0x0D with
    // mode-specific 2 gives 0x0D | 0x40 = 0x4D.
    cdb[1] = static_cast<unsigned char>((mode & 0x1F) | ((modeSpecific & 0x07) << 5));
    cdb[2] = 0; // BUFFER ID
    // Offset and length are 3 bytes each, and any higher bits are dropped, so callers check the
    // ranges first.
    PutBigEndian(&cdb[3], offset, 3);
    PutBigEndian(&cdb[6], length, 3);
    cdb[9] = 0;
}

uint64_t ReadWriteBufferBase::BuildSegment(uint32_t mode, uint32_t modeSpecific, uint64_t length, uint64_t& offset,
                                           uint64_t& remaining)
{
    // Stored before the offset advances, so GetDataOffset gives where this segment starts in the
    // caller's data.
    dataLength = length;
    dataOffset = offset;
    FillCdb(mode, modeSpecific, offset, length);
    // Example: segment size 4096 with 10000 bytes remaining yields lengths 4096, 4096 and 1808, at
    // offsets 0, 4096 and 8192.
    remaining -= length;
    offset += length;
    return length;
}

uint64_t ReadWriteBufferBase::NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining)
{
    // The CDB fields are narrow and the caller's count must not wrap.
    if (mode > 0x1F) {
        HAL_REFUSE_CDB("Read/Write Buffer mode must fit in 5 bits\n");
    }
    // Builds from the stored dataOffset and dataLength, checked against the 24-bit CDB fields and
    // the caller's remaining count.
    if (dataOffset > LIMIT_24_BITS || dataLength > LIMIT_24_BITS) {
        HAL_REFUSE_CDB("Read/Write Buffer segment offset and length must fit in 24 bits\n");
    }
    if (dataLength > remaining) {
        HAL_REFUSE_CDB("Read/Write Buffer segment length exceeds the remaining byte count\n");
    }
    FillCdb(mode, 0, dataOffset, dataLength);
    remaining -= dataLength;
    offset += dataLength;
    return dataLength;
}

void WriteBuffer::ValidateParameters(uint32_t mode, uint64_t offset, uint64_t remaining, uint32_t modeSpecific)
{
    const std::string m = cdb_text::Hex(mode);
    switch (mode) {
    // Mode 0x05 sends all the remaining bytes in one command, so the whole remaining count must
    // fit in 24 bits.
    case 0x05:
        if (remaining > LIMIT_24_BITS || offset > LIMIT_24_BITS || modeSpecific != 0) {
            HAL_REFUSE_CDB("Size for mode " + m + " must fit in 24 bits\n" + "Offset for mode " + m +
                           " must fit in 24 bits\n" + "Mode specific bits for mode " + m + " should be zero");
        }
        break;
    case 0x07:
    // The remaining count goes unchecked here because NextSegment caps each length at the segment
    // size, which the constructor bounds to 24 bits.
    case 0x0E:
        if (offset > LIMIT_24_BITS || modeSpecific != 0) {
            HAL_REFUSE_CDB("Offset for mode " + m + " must fit in 24 bits\n" + "Mode specific bits for mode " +
                           m + " should be zero");
        }
        break;
    case 0x0A:
        if (remaining > LIMIT_24_BITS || offset != 0 || modeSpecific != 0) {
            HAL_REFUSE_CDB("Size for mode " + m + " must fit in 24 bits\n" + "Offset for mode " + m +
                           " must be 0\n" + "Mode specific bits for mode " + m + " must be zero");
        }
        break;
    case 0x0D:
        // Mode 0x0D alone takes a mode-specific value, which fills the three top bits of CDB byte
        // 1.
        if (offset > LIMIT_24_BITS || modeSpecific > 7) {
            HAL_REFUSE_CDB("Offset for mode " + m + " must fit in 24 bits\n" + "Mode specific bits for mode " +
                           m + " must fit in 3 bits");
        }
        break;
    case 0x0F:
        // Mode 0x0F moves no data, so it produces a single zero-length segment.
        if (remaining != 0 || offset != 0 || modeSpecific != 0) {
            HAL_REFUSE_CDB("Size for mode " + m + " should be zero\n" + "Offset for mode " + m +
                           " should be zero\n" + "Mode specific bits for mode " + m + " should be zero");
        }
        break;
    default:
        // The mode appears in decimal here, unlike the hexadecimal in the other messages.
        HAL_REFUSE_CDB("Unknown WriteBuffer mode " + std::to_string(mode));
    }
}

uint64_t WriteBuffer::NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining, uint32_t modeSpecific)
{
    ValidateParameters(mode, offset, remaining, modeSpecific);
    // Modes 0x05 and 0x0A take everything in one segment; the other modes are cut at the segment
    // size.
    const uint64_t length =
        (mode == 0x05 || mode == 0x0A) ? remaining : std::min(GetSegmentSize(), remaining);
    return BuildSegment(mode, modeSpecific, length, offset, remaining);
}

void ReadBuffer::ValidateParameters(uint32_t mode, uint64_t offset, uint64_t remaining)
{
    const std::string m = cdb_text::Hex(mode);
    switch (mode) {
    case 0x02:
    case 0x03:
        if (remaining > LIMIT_24_BITS || offset > LIMIT_24_BITS) {
            HAL_REFUSE_CDB("Size for mode " + m + " must fit in 24 bits\n" + "Offset for mode " + m +
                           " must fit in 24 bits\n");
        }
        break;
    case 0x0A:
        if (remaining > LIMIT_24_BITS || offset != 0) {
            HAL_REFUSE_CDB("Offset for mode " + m + " must be 0\n" + "Size for mode " + m +
                           " must fit in 24 bits\n");
        }
        break;
    default:
        HAL_REFUSE_CDB("Unsupported ReadBuffer mode " + m + "\n");
    }
}

uint64_t ReadBuffer::NextSegment(uint32_t mode, uint64_t& offset, uint64_t& remaining)
{
    ValidateParameters(mode, offset, remaining);
    // Every read mode is cut at the segment size; ValidateParameters has already bounded remaining
    // and offset to 24 bits.
    return BuildSegment(mode, 0, std::min(GetSegmentSize(), remaining), offset, remaining);
}

// ---- controller diagnostic CDBs ---------------------------------------------

VADiagnosticFWBase::VADiagnosticFWBase(uint8_t opcode) : opcode(opcode)
{
    std::memset(cdb, 0, sizeof(cdb));
}

const unsigned char* VADiagnosticFWBase::GetCdb() const
{
    return BuiltCdb(cdb, opcode);
}

uint32_t VADiagnosticFWBase::GetCdbLength() const
{
    return BuiltCdbLength(cdb, opcode);
}

void VADiagnosticFWBase::BuildCdb(uint16_t valueA, uint16_t valueB, uint8_t valueC, uint8_t valueD)
{
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = opcode;
    // valueA and valueB are stored little-endian, unlike the other CDBs in this file. Example:
    // valueA 0x0123 gives 0x23 in byte 2 and 0x01 in byte 3. Bytes 1 and 7 stay zero.
    cdb[2] = static_cast<unsigned char>(valueA);
    cdb[3] = static_cast<unsigned char>(valueA >> 8);
    cdb[4] = static_cast<unsigned char>(valueB);
    cdb[5] = static_cast<unsigned char>(valueB >> 8);
    cdb[6] = 0x42;
    cdb[8] = valueC;
    cdb[9] = valueD;
}

namespace {
constexpr uint16_t I2C_MAX_SIZE = 2048;
constexpr uint8_t I2C_DEVICE = 0xD4;
constexpr uint8_t I2C_BUS = 0x01;
} // namespace

void ReadI2CDevice::BuildCdb(uint16_t size)
{
    // Sizes from 1 to 2048 are accepted.
    if (size == 0 || size > I2C_MAX_SIZE) {
        HAL_REFUSE_CDB("Size must be between 1 to 2048\n");
    }
    // The read passes zeros in the valueA and valueB slots, so its size reaches only dataLength.
    VADiagnosticFWBase::BuildCdb(0, 0, I2C_DEVICE, I2C_BUS);
    dataLength = size;
}

void WriteI2CDevice::BuildCdb(uint16_t offset, uint16_t size)
{
    if (size == 0 || size > I2C_MAX_SIZE) {
        HAL_REFUSE_CDB("Size must be between 1 to 2048\n");
    }
    // Offsets from 0 to 2047 are accepted; the offset and size are not checked against each other.
    if (offset > I2C_MAX_SIZE - 1) {
        HAL_REFUSE_CDB("Offset must be between 0 to 2047\n");
    }
    // The offset takes the valueA slot and the size the valueB slot.
    VADiagnosticFWBase::BuildCdb(offset, size, I2C_DEVICE, I2C_BUS);
    dataLength = size;
}

} // namespace hal
