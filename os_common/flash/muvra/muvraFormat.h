// Byte layout of a deferred-update image ("DDFF"): header, status block,
// request block, a table of 40-byte instruction records and the data area.
// Every multi-byte integer is little-endian; text fields are fixed-width
// character arrays without a terminating zero of their own.
//
// The structures document the layout and give the field offsets; images are
// always read and written through the byte helpers below, never by casting
// a buffer to a structure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VelaComponent {

#pragma pack(push, 1)

struct DDFF_HEADER {
    uint32_t dwSignature;
    uint32_t dwHeaderSize;
    uint32_t dwCRC;  // over header bytes 12..47
    uint32_t dwStatusOffset;
    uint32_t dwStatusSize;
    uint32_t dwStatusCRC;
    uint32_t dwRequestOffset;
    uint32_t dwRequestSize;  // request block and instruction table
    uint32_t dwRequestCRC;
    uint32_t dwDataOffset;
    uint32_t dwDataSize;
    uint32_t dwDataCRC;
};

// Kept up to date by the controller while and after it applies the update.
struct DDFF_STATUS {
    uint32_t dwFixedSize;
    uint32_t dwGlobalStatus;
    uint32_t dwStatus;
    uint32_t dwRequestDate;  // year << 16 | month << 8 | day
    uint32_t dwRequestTime;  // hour << 16 | minute << 8 | second
    uint32_t dwUpdateDate;
    uint32_t dwUpdateTime;
    char sOldRomVersion[4];
    uint32_t dwInstructionOffset;
    uint8_t bScsiTargetId;
    uint8_t bScsiBus;
    uint8_t bScsiLun;
    uint8_t reserved;
    uint8_t bCamStatus;
    uint8_t bSenseKey;
    uint8_t bASC;
    uint8_t bASCQ;
};

struct DDFF_REQUEST {
    uint32_t dwFixedSize;
    uint32_t dwFlags;
    char sComponentName[32];
    char sComponentVersion[4];
    char sComponentROMVersion[4];
    char sMinimumEngineVersion[4];
    char sDeviceVendorId[8];
    char sDeviceProductId[16];
    char sDeviceFWRevision[4];
    char sDeviceSerialNumber[20];
    uint32_t dwInstructionOff;  // from the start of this block
    uint32_t dwInstructionCount;
    uint32_t dwInstructionSize;
};

struct DDFF_SCSI_INST {
    uint8_t bTag;  // 'S'
    uint8_t bTimeout;
    uint16_t wFlags;
    uint32_t dwSCSIParameterFlags;
    uint32_t dwDataOffset;  // from the start of the data area
    uint32_t dwDataLength;
    uint16_t wRepeatCount;
    uint16_t wRepeatDelay;
    uint8_t bKey;
    uint8_t bASC;
    uint8_t bASCQ;
    uint8_t bCDBLength;
    uint8_t bCDB[16];
};

struct DDFF_CTRL_INST {
    uint8_t bTag;  // 'C'
    uint8_t bTimeout;
    uint16_t wFlags;
    uint32_t dwReserved004;
    uint32_t dwDataOffset;
    uint32_t dwDataLength;
    uint16_t wRepeatCount;
    uint16_t wRepeatDelay;
    uint8_t bReserved020[3];
    uint8_t bCommandLength;  // command byte + parameter bytes in use
    uint8_t bCommand;
    uint8_t bParameters[15];
};

#pragma pack(pop)

static_assert(sizeof(DDFF_HEADER) == 48, "DDFF_HEADER size");
static_assert(sizeof(DDFF_STATUS) == 44, "DDFF_STATUS size");
static_assert(sizeof(DDFF_REQUEST) == 112, "DDFF_REQUEST size");
static_assert(sizeof(DDFF_SCSI_INST) == 40, "DDFF_SCSI_INST size");
static_assert(sizeof(DDFF_CTRL_INST) == 40, "DDFF_CTRL_INST size");
static_assert(offsetof(DDFF_HEADER, dwDataCRC) == 44, "DDFF_HEADER layout");
static_assert(offsetof(DDFF_STATUS, sOldRomVersion) == 28, "DDFF_STATUS layout");
static_assert(offsetof(DDFF_STATUS, bCamStatus) == 40, "DDFF_STATUS layout");
static_assert(offsetof(DDFF_REQUEST, sComponentName) == 8, "DDFF_REQUEST layout");
static_assert(offsetof(DDFF_REQUEST, sDeviceSerialNumber) == 80, "DDFF_REQUEST layout");
static_assert(offsetof(DDFF_REQUEST, dwInstructionOff) == 100, "DDFF_REQUEST layout");
static_assert(offsetof(DDFF_SCSI_INST, bCDBLength) == 23, "DDFF_SCSI_INST layout");
static_assert(offsetof(DDFF_SCSI_INST, bCDB) == 24, "DDFF_SCSI_INST layout");
static_assert(offsetof(DDFF_CTRL_INST, bCommandLength) == 23, "DDFF_CTRL_INST layout");
static_assert(offsetof(DDFF_CTRL_INST, bParameters) == 25, "DDFF_CTRL_INST layout");

namespace Ddff {

constexpr uint32_t kSignature = 0x436C4272;  // "rBlC" in storage order
constexpr uint32_t kHeaderOffset = 0;
constexpr uint32_t kHeaderSize = sizeof(DDFF_HEADER);
constexpr uint32_t kStatusOffset = kHeaderOffset + kHeaderSize;  // 48
constexpr uint32_t kStatusSize = sizeof(DDFF_STATUS);
constexpr uint32_t kRequestOffset = kStatusOffset + kStatusSize;  // 92
constexpr uint32_t kRequestSize = sizeof(DDFF_REQUEST);
constexpr uint32_t kFixedSize = kRequestOffset + kRequestSize;  // 204
constexpr uint32_t kInstructionSize = 40;
// The controller's status reply: status block then request block.
constexpr uint32_t kResidentSize = kStatusSize + kRequestSize;  // 156
// Header bytes covered by dwCRC: from dwStatusOffset to the end.
constexpr uint32_t kHeaderCrcStart = offsetof(DDFF_HEADER, dwStatusOffset);

constexpr uint8_t kScsiTag = 0x53;  // 'S'
constexpr uint8_t kCtrlTag = 0x43;  // 'C'

// Request dwFlags bits.
constexpr uint32_t kFlagCurrentIsNewer = 0x02;
constexpr uint32_t kFlagSameVersion = 0x04;
constexpr uint32_t kFlagImmediate = 0x10;

// Controller instruction commands.
constexpr uint8_t kCtrlSleep = 1;
constexpr uint8_t kCtrlBusDeviceReset = 2;

// Absolute offsets of the fields of the three fixed blocks.
#define DDFF_HEADER_AT(field) (::VelaComponent::Ddff::kHeaderOffset + offsetof(::VelaComponent::DDFF_HEADER, field))
#define DDFF_STATUS_AT(field) (::VelaComponent::Ddff::kStatusOffset + offsetof(::VelaComponent::DDFF_STATUS, field))
#define DDFF_REQUEST_AT(field) \
    (::VelaComponent::Ddff::kRequestOffset + offsetof(::VelaComponent::DDFF_REQUEST, field))

inline uint16_t Load16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Load32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store16(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void Store32(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace Ddff

} // namespace VelaComponent
