#include "storage_library/sysmod/watchedDeviceIoControl.h"

#include "storage_library/sysmod/commandWatch.h"
#include "storage_library/sysmod/requestTimeout.h"

namespace Core {
namespace SysMod {

BOOL WatchedDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                            DWORD outLength, DWORD* bytesReturned)
{
    CommandWatch::Began(RequestTimeoutSeconds(controlCode, inBuffer, inLength));
    const BOOL answered =
        DeviceIoControl(handle, controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned, nullptr);
    const DWORD error = GetLastError();
    CommandWatch::Ended();
    SetLastError(error);
    return answered;
}

} // namespace SysMod
} // namespace Core
