/*
 * Sends one I/O control while the command watch counts it under the time-out RequestTimeoutSeconds
 * derives from the control code and input buffer.
 */
#include "storage_library/sysmod/watchedDeviceIoControl.h"

#include "storage_library/sysmod/requestTimeout.h"
#include "storage_library/sysmod/watchedWait.h"

namespace Core {
namespace SysMod {

BOOL WatchedDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                            DWORD outLength, DWORD* bytesReturned)
{
    const WatchedWait wait(RequestTimeoutSeconds(controlCode, inBuffer, inLength));
    return DeviceIoControl(handle, controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned, nullptr);
}

} // namespace SysMod
} // namespace Core
