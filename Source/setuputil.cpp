/*
 * Small standalone helpers for setup: file and free-space queries, the folder of the running
 * module, PCI hardware ID text, case-insensitive search, bounded formatting, folder-tree creation,
 * local time text, a console for the standard streams, and a WinPE check. The helpers share
 * nothing except FormatText.
 */
#include "Source/setuputil.h"

#include <cstdarg>
#include <cstdio>

int FileExists(LPCWSTR path)
{
    if (path == nullptr) {
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(path);
    // A directory gives 0, so a folder cannot pass for a file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
}

ULONGLONG GetFreeDiskSpace(LPCWSTR folder)
{
    WCHAR root[MAX_PATH + 2] = {};
    if (folder == nullptr) {
        WCHAR system[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n < 3 || n >= MAX_PATH) {
            return 0;
        }
        // Copies three characters plus a terminator: "C:\Windows\system32" gives "C:\". Fewer than
        // three characters returns 0 above.
        lstrcpynW(root, system, 4); // "C:\"
    } else if (FormatText(root, MAX_PATH + 2, WIDE("%s\\"), folder) < 0) {
        return 0;
    }
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(root, &available, &total, &free)) {
        return 0;
    }
    // This is the space available to the caller, and 0 also stands for any failure.
    return available.QuadPart;
}

int GetModuleFolder(LPWSTR out, DWORD length)
{
    if (out == nullptr || length == 0) {
        return 1;
    }
    WCHAR path[MAX_PATH + 1] = {};
    HMODULE self = nullptr;
    // The address of this function picks the module that contains it, so a DLL gets its own folder
    // rather than the host program's.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&GetModuleFolder), &self);
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
    // Cut before the last backslash; a name without one has no folder.
    int cut = -1;
    for (int i = 0; path[i] != 0; ++i) {
        if (path[i] == WIDE('\\')) {
            cut = i;
        }
    }
    // Example: "C:\Setup\run.exe" becomes "C:\Setup". This always returns 1, even when nothing
    // could be found.
    path[cut < 0 ? 0 : cut] = 0;
    // Copy within the buffer and terminate there even when the folder fills it.
    DWORD i = 0;
    for (; i + 1 < length && path[i] != 0; ++i) {
        out[i] = path[i];
    }
    for (; i < length; ++i) {
        out[i] = 0;
    }
    return 1;
}

CStr MakePciHardwareId(LPCWSTR hex)
{
    const CStr text(hex);
    WCHAR out[MAX_PATH] = {};
    // Eight characters split as vendor then device: "10DE1234" gives "PCI\VEN_10DE&DEV_1234". The
    // characters are not checked to be hex.
    if (text.size() == 8) {
        FormatText(out, MAX_PATH, WIDE("PCI\\VEN_%s&DEV_%s"), text.Mid(0, 4).c_str(), text.Mid(4, 4).c_str());
        return CStr(out);
    }
    // With sixteen characters, the subsystem is written as the last four followed by characters 8
    // to 11: "10DE1234ABCD5678" gives "...&SUBSYS_5678ABCD". Any other length gives an empty
    // string.
    if (text.size() == 16) {
        FormatText(out, MAX_PATH, WIDE("PCI\\VEN_%s&DEV_%s&SUBSYS_%s%s"), text.Mid(0, 4).c_str(),
                   text.Mid(4, 4).c_str(), text.Mid(12, 4).c_str(), text.Mid(8, 4).c_str());
        return CStr(out);
    }
    return CStr();
}

int FindTextNoCase(LPCWSTR text, LPCWSTR pattern)
{
    if (text == nullptr || pattern == nullptr) {
        return -1;
    }
    const int n = lstrlenW(text);
    const int m = lstrlenW(pattern);
    // An empty pattern is never found. Example: "Hello" with "LL" returns 2.
    if (m == 0 || m > n) {
        return -1;
    }
    for (int i = 0; i + m <= n; ++i) {
        if (_wcsnicmp(text + i, pattern, static_cast<size_t>(m)) == 0) {
            return i;
        }
    }
    return -1;
}

int FormatText(LPWSTR out, size_t capacity, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(out, capacity, format, args);
    va_end(args);
    return n;
}

void CreateFolderPath(LPCWSTR path)
{
    if (path == nullptr || path[0] == 0) {
        return;
    }
    const CStr full(path);
    CStr drive;
    CStr::size_type start = 0;
    // A drive prefix such as "C:" is kept aside so that it is never created as a folder.
    if (full.size() >= 2 && full[1] == WIDE(':')) {
        drive = full.Mid(0, 2);
        start = 2;
    }
    // Only folders up to the last separator are made, so a final name is treated as a file:
    // "C:\a\b" creates only "C:\a".
    const CStr::size_type last = full.find_last_of(WIDE("\\/"));
    if (last == CStr::npos || last < start) {
        return;
    }
    const CStr folders = full.Mid(start, last + 1 - start);
    WCHAR current[MAX_PATH] = {};
    lstrcpynW(current, drive.c_str(), MAX_PATH);
    CStr::size_type begin = 0;
    while (begin < folders.size()) {
        CStr::size_type end = folders.find_first_of(WIDE("\\/"), begin);
        if (end == CStr::npos) {
            end = folders.size();
        }
        // Empty segments from doubled or leading separators are skipped. For "C:\a\b\f.txt",
        // folders is "\a\b\", which builds "C:\a" and then "C:\a\b".
        if (end > begin) {
            const CStr name = folders.Mid(begin, end - begin);
            WCHAR next[MAX_PATH] = {};
            _snwprintf_s(next, MAX_PATH, _TRUNCATE, WIDE("%s\\%s"), current, name.c_str());
            lstrcpynW(current, next, MAX_PATH);
            // Failures are ignored, so folders that already exist do not stop the walk.
            CreateDirectoryW(current, nullptr);
        }
        begin = end + 1;
    }
}

void GetLocalTimeText(LPWSTR out, int length)
{
    if (out == nullptr || length <= 0) {
        return;
    }
    // A null time means the current local time, formatted in 24-hour form without an AM/PM marker;
    // on failure the output is an empty string.
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, nullptr, out, length) ==
        0) {
        out[0] = 0;
    }
}

void OpenConsoleWindow()
{
    AllocConsole();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(output, &info)) {
        // The buffer gets 500 rows of scrollback; the width is kept.
        info.dwSize.Y = 500;
        SetConsoleScreenBufferSize(output, info.dwSize);
    }
    struct Stream {
        DWORD handle;
        FILE* stream;
    };
    const Stream streams[] = {
        {STD_OUTPUT_HANDLE, stdout},
        {STD_INPUT_HANDLE, stdin},
        {STD_ERROR_HANDLE, stderr},
    };
    for (const Stream& s : streams) {
        HANDLE handle = GetStdHandle(s.handle);
        const int fd = _open_osfhandle(reinterpret_cast<INT_PTR>(handle), _O_TEXT);
        if (fd != -1) {
            // The stream keeps its object and takes the console's descriptor.
            fflush(s.stream);
            // _dup2 gives the stream's existing descriptor its own copy of the console handle, so
            // the temporary descriptor can be closed afterward; the stream is then made unbuffered
            // so output appears at once.
            if (_dup2(fd, _fileno(s.stream)) == 0) {
                setvbuf(s.stream, nullptr, _IONBF, 0);
            }
            _close(fd);
        }
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

int IsWinPE()
{
    HKEY key = nullptr;
    // The presence of the MiniNT key alone decides the result; no value in it is read.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        return 0;
    }
    RegCloseKey(key);
    return 1;
}
