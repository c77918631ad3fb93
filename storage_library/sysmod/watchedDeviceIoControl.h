// One synchronous DeviceIoControl, told to the calling thread's command
// watch: its beginning with the request's own time-out, and its end, however
// the call ends.
#pragma once

#include "platform/windows.h"

namespace Core {
namespace SysMod {

// DeviceIoControl without overlapped I/O; the last error is the call's.
BOOL WatchedDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                            DWORD outLength, DWORD* bytesReturned);

} // namespace SysMod
} // namespace Core
