// Operating-system helpers shared by the setup framework.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

// 1 when the path's attributes can be read and it is not a folder.
int FileExists(LPCWSTR path);
// Bytes free for the caller on the folder's volume (none: the system
// drive's root); 0 when the query fails.
ULONGLONG GetFreeDiskSpace(LPCWSTR folder);
// The folder of the framework's own library file, NUL-filled to `length`
// characters and always terminated within them. Returns 1.
int GetModuleFolder(LPWSTR out, DWORD length);
// "PCI\VEN_v&DEV_d" from 8 hex characters, "PCI\VEN_v&DEV_d&SUBSYS_sdsv" from
// 16 (vendor, device, subsystem vendor, subsystem device); else empty.
CStr MakePciHardwareId(LPCWSTR hex);
// Index of the first occurrence of the pattern ignoring case, or -1 (also
// for an empty pattern or one longer than the text).
int FindTextNoCase(LPCWSTR text, LPCWSTR pattern);
// printf-style wide formatting into a buffer of `capacity` characters; the
// number of characters, or -1 when it does not fit (the buffer then holds
// the empty text) or the format is refused.
int FormatText(LPWSTR out, size_t capacity, LPCWSTR format, ...);
// Creates every folder of the path (a final name after the last separator
// is a file name and is not created); errors are passed over.
void CreateFolderPath(LPCWSTR path);
// The local time of day in the user's time format, 24-hour, no marker.
void GetLocalTimeText(LPWSTR out, int length);
// Opens a console window for the process and points the standard streams at it.
void OpenConsoleWindow();
// 1 when the system runs in the pre-installation environment.
int IsWinPE();
