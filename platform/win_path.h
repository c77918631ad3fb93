// How Windows paths reach the host file system.
//
// - "\" and "/" both separate names; repeated separators count once.
// - The system drive ("C:", from the machine's SystemDrive) is the sandbox
//   folder of the machine (sim::SandboxFolder). "C:name" is taken as
//   "C:\name", and a path starting with one separator is on the system
//   drive. Other drive letters, UNC paths ("\\server\share") and device
//   paths ("\\.\..." and "\\?\..." naming no drive) are not files; "\\?\" in
//   front of a drive path is dropped.
// - "." and ".." are resolved by name and never climb above the drive's
//   root. A relative path is taken from the process's current folder: when
//   that lies in the sandbox, on the system drive below it; otherwise the
//   current folder is the root of its own drive, so ".." never leaves it.
// - Trailing dots and blanks of a name are dropped, and names holding
//   < > : " | ? * or control characters are refused (ERROR_INVALID_NAME).
//   Host entries whose names hold a character no Windows name can
//   (IsWindowsName) are not seen: listings skip them and no path reaches
//   them.
// - Each name is looked up without case (ASCII letters) among the entries
//   of its folder; when several match, the first in byte order wins. A name
//   with no match is kept as written, so new files get the caller's case.
// - Host names are UTF-8.
#pragma once

#include "platform/win_types.h"

#include <string>
#include <string_view>

namespace platform {

struct MappedPath {
    bool ok = false;
    DWORD error = 0;         // a Windows error code when !ok
    std::string host;        // host path
    bool driveRoot = false;  // the path names the root of a drive
};

MappedPath MapPath(std::u16string_view windowsPath);
MappedPath MapPathAnsi(const char* windowsPath);

// The Windows form of a host path: on the system drive when the path lies
// in the sandbox, otherwise the host path with "\" separators and no drive.
std::u16string HostToWindowsPath(const std::string& hostPath);

// True for names that equal without case (ASCII letters only).
bool EqualNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

// True for device paths: "\\.\..." and "\\?\..." other than "\\?\" in
// front of a drive or UNC path (adapter interfaces, "\\?\Volume{...}").
bool IsDevicePath(std::u16string_view windowsPath);

// Sets the Windows error matching an errno value.
DWORD ErrorFromErrno(int error);

// True when a host entry's name can be a Windows name: not empty, and no
// \ / : * ? " < > | or control character.
bool IsWindowsName(std::string_view hostName);

// open(2) for files the component reads and writes: only regular files (or
// folders with O_DIRECTORY) are opened; a FIFO, socket or device is refused
// with EACCES and without blocking. Returns the descriptor or -1 with errno.
int OpenRegular(const std::string& host, int flags, unsigned permissions = 0666);

} // namespace platform
