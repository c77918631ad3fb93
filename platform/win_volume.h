// The machine's volumes: their GUID names ("\\?\Volume{...}\") and mount
// points, answered by the simulated machine's storage description.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

// The first volume's name, with its trailing backslash; INVALID_HANDLE_VALUE
// with ERROR_NO_MORE_FILES when the machine has none, ERROR_FILENAME_EXCED_RANGE
// when the name does not fit.
HANDLE FindFirstVolumeA(LPSTR volumeName, DWORD length);
// The next volume's name; FALSE with ERROR_NO_MORE_FILES after the last.
BOOL FindNextVolumeA(HANDLE find, LPSTR volumeName, DWORD length);
BOOL FindVolumeClose(HANDLE find);

// The volume's mount points as a list of texts, each ended by a NUL, the list
// ended by one more NUL. When the buffer is too small: FALSE with
// ERROR_MORE_DATA and the characters needed in *returnLength.
BOOL GetVolumePathNamesForVolumeNameA(LPCSTR volumeName, LPSTR volumePathNames, DWORD length,
                                      PDWORD returnLength);
