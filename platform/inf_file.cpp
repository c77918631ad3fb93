/*
 * Loads a whole file into memory for INF parsing: it opens the file for shared reading, refuses
 * sizes of 64 MiB or more, and reads in a loop until the buffer is full.
 */
#include "platform/inf_text.h"
#include "platform/win_file.h"
#include "platform/win_kernel.h"

#include <climits>

namespace platform::inf {

bool ReadFileBytes(const WCHAR* windowsPath, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    HANDLE file = CreateFileW(windowsPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0 && size.QuadPart < (64LL << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t total = 0;
        while (ok && total < bytes.size()) {
            DWORD got = 0;
            ok = ReadFile(file, bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &got, nullptr) != FALSE &&
                 got != 0;
            total += got;
        }
    }
    CloseHandle(file);
    // Any failure, including a read that returns zero bytes before the size is reached, leaves the
    // vector empty instead of partly filled.
    if (!ok) {
        bytes.clear();
    }
    return ok;
}

} // namespace platform::inf
