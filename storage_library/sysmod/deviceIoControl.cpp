#include "storage_library/sysmod/deviceIoControl.h"

#include <algorithm>

namespace Core {
namespace SysMod {

bool SendDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                         DWORD outLength, DWORD* bytesReturned, uint32_t* lastError, unsigned int attempts)
{
    for (unsigned int attempt = 0;; ++attempt) {
        if (lastError != nullptr) {
            *lastError = 0;
        }
        if (DeviceIoControl(handle, controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned,
                            nullptr)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (lastError != nullptr) {
            *lastError = error;
        }
        if (error != ERROR_BUSY || attempt + 1 >= attempts) {
            return false;
        }
        const DWORD pause = attempt < 4 ? (1000u << attempt) : 10000u;
        Sleep(std::min<DWORD>(pause, 10000u));
    }
}

} // namespace SysMod
} // namespace Core
