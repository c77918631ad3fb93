/*
 * Makes Windows paths absolute against the process's current host folder and builds temporary
 * names that name no existing file. Neither function opens or creates anything.
 */
#include "platform/win_fullpath.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by all threads, so every attempt in the process draws a new number.
std::atomic<unsigned> g_tempCounter{0};

// A path that does not map counts as existing, so it is never handed out.
bool Exists(const std::u16string& path)
{
    const platform::MappedPath mapped = platform::MapPath(path);
    struct stat info {};
    return !mapped.ok || stat(mapped.host.c_str(), &info) == 0;
}

} // namespace

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr || fileName[0] == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::u16string path(fileName);
    // A ':' as the second character marks a drive path, and a leading slash of either kind marks a
    // rooted one; only other paths get the current folder in front.
    const bool drive = path.size() >= 2 && path[1] == u':';
    const bool rooted = !path.empty() && (path[0] == u'\\' || path[0] == u'/');
    if (!drive && !rooted) {
        std::error_code error;
        const std::string current = std::filesystem::current_path(error).string();
        if (error) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        path = platform::HostToWindowsPath(current) + u"\\" + path;
    }
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    // Too small means no room for the terminator: for C:\a\b.txt, 10 characters, a size of 10
    // returns 11 and writes nothing, while 11 copies it and returns 10.
    if (buffer == nullptr || size <= path.size()) {
        return static_cast<DWORD>(path.size() + 1);
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    if (filePart != nullptr) {
        const size_t slash = path.find_last_of(u'\\');
        *filePart = slash == std::u16string::npos || slash + 1 == path.size() ? nullptr : buffer + slash + 1;
    }
    return static_cast<DWORD>(path.size());
}

WCHAR* _wtempnam(const WCHAR* folder, const WCHAR* prefix)
{
    std::u16string base = folder != nullptr ? std::u16string(folder) : std::u16string(u".");
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += prefix != nullptr ? std::u16string(prefix) : std::u16string();
    // Folder C:\tmp, prefix x, process 42 and counter 3 give C:\tmp\x42_3; after 1000 names that
    // exist, the result is null.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string suffix = std::to_string(getpid()) + "_" + std::to_string(++g_tempCounter);
        std::u16string name = base + std::u16string(suffix.begin(), suffix.end());
        if (!Exists(name)) {
            auto* out = static_cast<WCHAR*>(std::malloc((name.size() + 1) * sizeof(WCHAR)));
            if (out == nullptr) return nullptr;
            std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
            return out;
        }
    }
    return nullptr;
}
