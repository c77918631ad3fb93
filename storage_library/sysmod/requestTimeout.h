// The time-out a device request carries, read as the port driver reads it.
#pragma once

#include "platform/windows.h"

#include <cstdint>

namespace Core {
namespace SysMod {

// Seconds a disk class driver gives a request that carries none of its own.
constexpr uint32_t CLASS_REQUEST_TIMEOUT_SECONDS = 60;

// The seconds the driver gives the request before it fails it: the
// TimeOutValue of a SCSI or ATA pass-through, the Timeout of a miniport
// request's SRB_IO_CONTROL header; the class driver's time-out for any other
// request, for one that gives 0 and for one too short to carry the field.
uint32_t RequestTimeoutSeconds(DWORD controlCode, const void* inBuffer, DWORD inLength);

} // namespace SysMod
} // namespace Core
