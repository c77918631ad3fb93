// Full path names and the C runtime's temporary-name service.
#pragma once

#include "platform/win_types.h"

// The Windows form of the path made absolute from the current folder; the
// length without terminator, or the size needed when `size` is too small.
// `filePart`, when given, points at the last name in the buffer.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);
// A name in the folder starting with the prefix that names no existing file,
// allocated with malloc (the caller frees it); null when none can be made.
WCHAR* _wtempnam(const WCHAR* folder, const WCHAR* prefix);
