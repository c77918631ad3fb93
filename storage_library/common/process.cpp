/*
 * Reads the running executable's path into a zeroed fixed buffer.
 */
#include "storage_library/common/process.h"

#include "platform/windows.h"

#include <cstring>

namespace Common {

std::string getModulePath()
{
    char buffer[MAX_PATH];
    std::memset(buffer, 0, sizeof(buffer));
    // Passing one byte less keeps a terminator.
    if (GetModuleFileNameA(nullptr, buffer, MAX_PATH - 1) == 0) {
        return std::string();
    }
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

} // namespace Common
