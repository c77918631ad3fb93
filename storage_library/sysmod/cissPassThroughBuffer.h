// The CISS pass-through request of the maker's array-controller drivers
// ("MVKCISS" miniport signature): one CDB to an 8-byte LUN address, the data
// area following the fixed part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

struct CISSPassThroughBuffer {
    SRB_IO_CONTROL header;       // 0
    uint8_t lunAddress[8];       // 28
    uint16_t timeout;            // 36, seconds
    uint8_t cdbLength;           // 38
    uint8_t reserved1;           // 39
    uint8_t cdb[16];             // 40
    uint32_t direction;          // 56, CISSDirection
    uint8_t reserved2[16];       // 60
    uint8_t scsiStatus;          // 76, out
    uint8_t reserved3;           // 77
    uint16_t commandStatus;      // 78, out
    uint8_t reserved4[12];       // 80
    uint8_t senseData[40];       // 92, out
    uint8_t reserved5[16];       // 132
    // data area at 148
};

// Transfer direction codes of the CISS request.
enum CISSDirection : uint32_t {
    CISS_DIRECTION_UNSET = 0,
    CISS_DIRECTION_READ = 1,
    CISS_DIRECTION_WRITE = 2,
    CISS_DIRECTION_NONE = 4,
};

inline constexpr const char CISS_SIGNATURE[] = "MVKCISS";
inline constexpr uint32_t CISS_CONTROL_CODE_PASS_THROUGH = 2;
inline constexpr uint16_t CISS_REQUEST_TIMEOUT = 180;
inline constexpr size_t CISS_DATA_OFFSET = 148;
// The command status of a command the controller gave up waiting for.
inline constexpr uint16_t CISS_COMMAND_STATUS_TIMEOUT = 0x0B;

static_assert(sizeof(CISSPassThroughBuffer) == CISS_DATA_OFFSET);
static_assert(offsetof(CISSPassThroughBuffer, lunAddress) == 28);
static_assert(offsetof(CISSPassThroughBuffer, timeout) == 36);
static_assert(offsetof(CISSPassThroughBuffer, cdbLength) == 38);
static_assert(offsetof(CISSPassThroughBuffer, cdb) == 40);
static_assert(offsetof(CISSPassThroughBuffer, direction) == 56);
static_assert(offsetof(CISSPassThroughBuffer, scsiStatus) == 76);
static_assert(offsetof(CISSPassThroughBuffer, commandStatus) == 78);
static_assert(offsetof(CISSPassThroughBuffer, senseData) == 92);

} // namespace SysMod
} // namespace Core
