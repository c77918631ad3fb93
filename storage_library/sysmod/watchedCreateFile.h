// One open of a device node, told to the calling thread's command watch:
// its beginning with the class driver's time-out (an open carries none of
// its own), and its end.
#pragma once

#include "platform/windows.h"

namespace Core {
namespace SysMod {

// CreateFileA of an existing node, shared for reading and writing, with the
// access and flags given; the last error is the call's.
HANDLE WatchedCreateFile(const char* path, DWORD access, DWORD flags);

} // namespace SysMod
} // namespace Core
