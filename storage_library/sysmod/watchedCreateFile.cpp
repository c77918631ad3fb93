/*
 * Opens an existing device node while the calling thread's command watch counts the open under the
 * class-driver time-out.
 */
#include "storage_library/sysmod/watchedCreateFile.h"

#include "storage_library/sysmod/requestTimeout.h"
#include "storage_library/sysmod/watchedWait.h"

namespace Core {
namespace SysMod {

HANDLE WatchedCreateFile(const char* path, DWORD access, DWORD flags)
{
    const WatchedWait wait(CLASS_REQUEST_TIMEOUT_SECONDS);
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace SysMod
} // namespace Core
