/*
 * Brackets a scope with CommandWatch::Began and Ended, saving the last error around Ended.
 */
#include "storage_library/sysmod/watchedWait.h"

#include "storage_library/sysmod/commandWatch.h"

#include "platform/windows.h"

namespace Core {
namespace SysMod {

WatchedWait::WatchedWait(double seconds)
{
    CommandWatch::Began(seconds);
}

WatchedWait::~WatchedWait() noexcept(false)
{
    const DWORD error = GetLastError();
    CommandWatch::Ended();
    SetLastError(error);
}

} // namespace SysMod
} // namespace Core
