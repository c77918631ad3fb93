/*
 * Moves files on the simulated machine. Both Windows paths are mapped to host paths first. A
 * delayed move is only recorded among the machine's reboot operations. An immediate move checks,
 * in order, that the source exists, that neither file is on the machine's locked list and whether
 * a target already exists, then renames on the host. IsLockedFile maps each listed path the same
 * way, so the comparison is made on host paths.
 */
#include "platform/win_movefile.h"
#include "platform/machine_guard.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "platform/win_wide.h"
#include "sim/locked_files.h"
#include "sim/reboot_operations.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace platform {

bool IsLockedFile(const std::string& hostPath)
{
    const auto lockedFiles = AskMachine(std::vector<std::string>(), [] { return sim::locked_files::LockedFiles(); });
    // Each listed path goes through MapPath, which settles case against existing host entries. A
    // listed "C:\A.TXT" therefore matches an existing host "a.txt".
    for (const std::string& locked : lockedFiles) {
        const MappedPath mapped = MapPath(text::FromUtf8(locked));
        if (mapped.ok && mapped.host == hostPath) return true;
    }
    return false;
}

} // namespace platform

namespace {

bool Map(LPCWSTR path, platform::MappedPath& mapped)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    mapped = platform::MapPath(std::u16string_view(path));
    if (!mapped.ok) {
        SetLastError(mapped.error);
        return false;
    }
    return true;
}

bool IsFile(const std::string& host)
{
    struct stat info {};
    return stat(host.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    platform::MappedPath from;
    if (!Map(existingFileName, from)) return FALSE;
    platform::MappedPath to;
    // A null target is accepted here, and mapped only when present, so that a delayed delete can
    // be queued.
    if (newFileName != nullptr && !Map(newFileName, to)) return FALSE;
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
        return platform::AskMachine(FALSE, [&] {
            // The Windows paths are stored as given, not the mapped host paths, and neither file
            // is checked to exist.
            sim::reboot_operations::Add(
                {platform::text::ToUtf8(existingFileName),
                 newFileName == nullptr ? std::string() : platform::text::ToUtf8(newFileName)});
            return TRUE;
        });
    }
    struct stat info {};
    // The missing-source error is reported before a null target is rejected.
    if (stat(from.host.c_str(), &info) != 0) {
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    if (newFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::IsLockedFile(from.host) || platform::IsLockedFile(to.host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Only a non-folder target blocks the move. A folder target is left to rename, whose errno is
    // translated below.
    if (IsFile(to.host) && (flags & MOVEFILE_REPLACE_EXISTING) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (std::rename(from.host.c_str(), to.host.c_str()) != 0) {
        // An errno without its own case, such as EXDEV for a move across host file systems,
        // becomes ERROR_GEN_FAILURE.
        SetLastError(platform::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    return MoveFileExW(existingFileName, newFileName, 0);
}
