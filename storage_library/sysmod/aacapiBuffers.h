// Requests of the SIS controllers' interface ("AACAPI" miniport signature):
// a SCSI request block with sense and data areas, the value request and the
// adapter query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

inline constexpr const char AACAPI_SIGNATURE[] = "AACAPI";
inline constexpr uint32_t AACAPI_TIMEOUT = 180;
inline constexpr uint32_t AACAPI_CONTROL_CODE_SCSI_REQUEST = 0x42264;
inline constexpr uint32_t AACAPI_CONTROL_CODE_VALUE_REQUEST = 0x4203F;
inline constexpr uint32_t AACAPI_CONTROL_CODE_ADAPTER_OPEN = 0x4203B;
inline constexpr uint32_t AACAPI_CONTROL_CODE_ADAPTER_INFO = 0x42033;

// SCSI request: the block, the sense area at 116, the data area after the
// sense area rounded up to 8 bytes. The block sits at 28, off its natural
// alignment: the transport copies it in and out rather than pointing at it.
#pragma pack(push, 4)
struct AACAPISCSIRequestHeader {
    SRB_IO_CONTROL header;
    SCSI_REQUEST_BLOCK srb;
};
#pragma pack(pop)
inline constexpr size_t AACAPI_SENSE_OFFSET = 116;
static_assert(sizeof(AACAPISCSIRequestHeader) == AACAPI_SENSE_OFFSET);
static_assert(offsetof(AACAPISCSIRequestHeader, srb) == 28);
static_assert(offsetof(AACAPISCSIRequestHeader, srb.Cdb) == 100);

// Offset of the data area for a sense area of the given length.
constexpr size_t aacapiDataOffset(size_t senseLength) {
    return (AACAPI_SENSE_OFFSET + senseLength + 7) / 8 * 8;
}

#pragma pack(push, 1)
// Value request (118 bytes in and out).
struct AACAPIValueRequest {
    SRB_IO_CONTROL header;   // 0
    uint8_t value;           // 28, low byte of the value
    uint8_t reserved1;       // 29
    uint16_t blockLength;    // 30, 88
    uint8_t kind;            // 32, 2
    uint8_t reserved2[13];   // 33
    uint32_t command;        // 46, 30
    uint8_t reserved3[4];    // 50
    uint64_t self;           // 54, the buffer's own address
    uint8_t reserved4[56];   // 62
};
#pragma pack(pop)
static_assert(sizeof(AACAPIValueRequest) == 118);
static_assert(offsetof(AACAPIValueRequest, blockLength) == 30);
static_assert(offsetof(AACAPIValueRequest, kind) == 32);
static_assert(offsetof(AACAPIValueRequest, command) == 46);
static_assert(offsetof(AACAPIValueRequest, self) == 54);

// Adapter query: the opening request, then the information request.
struct AACAPIAdapterOpen {
    SRB_IO_CONTROL header;
    uint8_t payload[4];      // byte 28 = 1
};
static_assert(sizeof(AACAPIAdapterOpen) == 32);

struct AACAPIAdapterInfo {
    SRB_IO_CONTROL header;
    uint8_t payload[512];    // u32 at 28 = the query kind; reply bytes
};
static_assert(sizeof(AACAPIAdapterInfo) == 540);
inline constexpr size_t AACAPI_ADAPTER_INFO_FLAGS = 284;
inline constexpr size_t AACAPI_ADAPTER_INFO_VALUE1 = 288;
inline constexpr size_t AACAPI_ADAPTER_INFO_VALUE2 = 292;

} // namespace SysMod
} // namespace Core
