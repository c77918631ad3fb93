/*
 * Reads the time-out a device request carries from the request's own input buffer, choosing the
 * field by the control code, and falls back to the class driver's 60 seconds for unknown codes,
 * for buffers too short to hold the field and for a field of 0.
 */
#include "storage_library/sysmod/requestTimeout.h"

#include <cstddef>
#include <cstring>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

namespace {

// The 32-bit field at the offset, when the request holds all of it; else 0.
uint32_t FieldAt(const void* inBuffer, DWORD inLength, size_t offset)
{
    uint32_t value = 0;
    // The check keeps the copy inside the caller's buffer: with offset 4 and inLength 6, 4 + 4 >
    // 6, so 0 comes back rather than a partial read.
    if (inBuffer == nullptr || inLength < offset + sizeof value) {
        return 0;
    }
    std::memcpy(&value, static_cast<const uint8_t*>(inBuffer) + offset, sizeof value);
    return value;
}

} // namespace

uint32_t RequestTimeoutSeconds(DWORD controlCode, const void* inBuffer, DWORD inLength)
{
    uint32_t given = 0;
    switch (controlCode) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        given = FieldAt(inBuffer, inLength, offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue));
        break;
    case IOCTL_ATA_PASS_THROUGH_DIRECT:
        given = FieldAt(inBuffer, inLength, offsetof(ATA_PASS_THROUGH_DIRECT, TimeOutValue));
        break;
    case IOCTL_SCSI_MINIPORT:
        given = FieldAt(inBuffer, inLength, offsetof(SRB_IO_CONTROL, Timeout));
        break;
    default:
        break;
    }
    return given != 0 ? given : CLASS_REQUEST_TIMEOUT_SECONDS;
}

} // namespace SysMod
} // namespace Core
