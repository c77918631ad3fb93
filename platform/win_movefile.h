// Moving files, now or at the next reboot, and files held open by other
// programs (the machine's "locked_files", sim/locked_files.h): a locked file
// cannot be replaced, renamed or deleted (ERROR_SHARING_VIOLATION).
#pragma once

#include "platform/win_types.h"

#include <string>

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

// With MOVEFILE_DELAY_UNTIL_REBOOT the operation joins the machine's
// pending reboot operations (a null target deletes the file then), as
// Windows does without looking at the files. Otherwise the file is renamed
// at once.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);

namespace platform {

// True when the host path is a file the machine lists as locked.
bool IsLockedFile(const std::string& hostPath);

} // namespace platform
