/*
 * Copies files and sets their read-only state on the host through POSIX stat and chmod and C
 * stdio, reporting every failure with SetLastError. Both functions first pass each Windows path
 * through Map, so nothing on the host is touched when a path is null or does not map.
 */
#include "platform/win_filecopy.h"
#include "platform/win_error.h"
#include "platform/win_file.h"
#include "platform/win_movefile.h"
#include "platform/win_path.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes host only on success; a null path gives ERROR_INVALID_PARAMETER, and a failed mapping
// gives its own error.
bool Map(LPCWSTR path, std::string& host)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const platform::MappedPath mapped = platform::MapPath(std::u16string_view(path));
    if (!mapped.ok) {
        SetLastError(mapped.error);
        return false;
    }
    host = mapped.host;
    return true;
}

} // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    std::string from;
    std::string to;
    if (!Map(existingFileName, from) || !Map(newFileName, to)) {
        return FALSE;
    }
    struct stat source {};
    const bool found = stat(from.c_str(), &source) == 0;
    // A missing source reports the errno of stat; an existing one that is not a regular file, such
    // as a folder, reports ERROR_ACCESS_DENIED.
    if (!found || !S_ISREG(source.st_mode)) {
        SetLastError(found ? ERROR_ACCESS_DENIED : platform::ErrorFromErrno(errno));
        return FALSE;
    }
    struct stat target {};
    // These checks run only for an existing target; a missing one is created by the fopen with
    // "wb" below.
    if (stat(to.c_str(), &target) == 0) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (platform::IsLockedFile(to)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (S_ISDIR(target.st_mode) || (target.st_mode & S_IWUSR) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) {
        const int error = errno;
        std::fclose(in);
        SetLastError(platform::ErrorFromErrno(error));
        return FALSE;
    }
    // Copies in 64 KiB chunks. A short read ends the loop and ferror tells end of file from a read
    // error, so an empty source makes one pass that writes nothing.
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    while (true) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        if (got < buffer.size()) {
            ok = std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0) {
        ok = false;
    }
    if (!ok) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    std::string host;
    if (!Map(fileName, host)) {
        return FALSE;
    }
    struct stat info {};
    if (stat(host.c_str(), &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    // Read-only clears every write bit, and anything else adds only the owner's: 0664 becomes
    // 0444, then 0644.
    mode_t mode = info.st_mode & 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    if (chmod(host.c_str(), mode) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
