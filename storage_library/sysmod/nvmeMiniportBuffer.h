// The NVMe miniport pass-through ("NvmeMini" signature): one NVMe command with
// its completion entry, the data area following the fixed part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

inline constexpr const char NVME_SIGNATURE[] = "NvmeMini";
inline constexpr uint32_t NVME_PASS_THROUGH_SRB_IO_CODE = 0xE0002000;

// Direction codes of the request.
enum NVMeDirection : uint32_t {
    NVME_NO_DATA_TX = 0,
    NVME_FROM_HOST_TO_DEV = 1,
    NVME_FROM_DEV_TO_HOST = 2,
    NVME_BI_DIRECTION = 3,
};

struct NVME_PASS_THROUGH_IOCTL {
    SRB_IO_CONTROL SrbIoCtrl;  // 0
    uint32_t VendorSpecific[6];// 28
    uint32_t NVMeCmd[16];      // 52
    uint32_t CplEntry[4];      // 116
    uint32_t Direction;        // 132
    uint32_t QueueId;          // 136
    uint32_t DataBufferLen;    // 140
    uint32_t MetaDataLen;      // 144
    uint32_t ReturnBufferLen;  // 148
    // data area at 152
};
inline constexpr size_t NVME_DATA_OFFSET = 152;
static_assert(sizeof(NVME_PASS_THROUGH_IOCTL) == NVME_DATA_OFFSET);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, NVMeCmd) == 52);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, CplEntry) == 116);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, Direction) == 132);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, QueueId) == 136);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, DataBufferLen) == 140);
static_assert(offsetof(NVME_PASS_THROUGH_IOCTL, ReturnBufferLen) == 148);

// Status field of completion dword 3: the status code type (3 bits) and the
// status code (8 bits), so no status of another type reads as command-specific.
constexpr uint16_t nvmeCompletionStatus(uint32_t dword3) {
    return static_cast<uint16_t>((dword3 >> 17) & 0x7FF);
}

} // namespace SysMod
} // namespace Core
