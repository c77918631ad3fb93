// Copying files and setting their attributes.
#pragma once

#include "platform/win_types.h"

// Copies a file; with failIfExists an existing target is left alone
// (ERROR_FILE_EXISTS). The target gets the source's contents; a read-only
// target is refused (ERROR_ACCESS_DENIED).
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// FILE_ATTRIBUTE_READONLY makes the file read-only; any other value
// (FILE_ATTRIBUTE_NORMAL included) makes it writable again. The other
// attribute bits are accepted and not kept.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
