/*
 * Appends formatted setup messages to two text files, a main log and an optional verbose log. The
 * constructor fixes both paths from the expanded log folder and the CMPLOG2_VERBOSE_FILENAME
 * variable. Open creates the folder and opens the files, and Write/WriteV format one message and
 * route it by destination. They add a severity prefix or, on the verbose log, a header with time,
 * source file and line. Each FileRecord pairs a path with a handle, and a handle that is null or
 * INVALID_HANDLE_VALUE counts as closed, so writes to an unopened file are skipped.
 */
#include "Source/cmplog2.h"
#include "Source/setuputil.h"

#include <vector>

namespace {

const WCHAR kVerboseVariable[] = WIDE("CMPLOG2_VERBOSE_FILENAME");

// Bounded join of two texts, cut to MAX_PATH - 1 characters.
void JoinPath(LPWSTR out, LPCWSTR folder, LPCWSTR name)
{
    // _TRUNCATE cuts an over-long result instead of failing, so the path is always terminated. A
    // null name yields the folder alone.
    _snwprintf_s(out, MAX_PATH, _TRUNCATE, WIDE("%s%s"), folder, name != nullptr ? name : WIDE(""));
}

LPCWSTR Prefix(int severity)
{
    switch (severity) {
    case CCmpLog2::kWarning: return WIDE("**WARNING** - ");
    case CCmpLog2::kError: return WIDE("**ERROR** - ");
    case CCmpLog2::kCritical: return WIDE("**CRITICAL** - ");
    // Info and unknown severities get no prefix, so the main log shows the bare text.
    default: return nullptr;
    }
}

LPCWSTR HeaderFormat(int severity)
{
    switch (severity) {
    case CCmpLog2::kWarning: return WIDE("[%s]::%s[%d] **WARNING** - ");
    case CCmpLog2::kError: return WIDE("[%s]::%s[%d] **ERROR** - ");
    case CCmpLog2::kCritical: return WIDE("[%s]::%s[%d] **CRITICAL** - ");
    default: return WIDE("[%s]::%s[%d] ");
    }
}

// The file name and extension of a source path, without its folders.
LPCWSTR FileNamePart(LPCWSTR path)
{
    if (path == nullptr) {
        return WIDE("");
    }
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p != 0; ++p) {
        // The last separator wins, a drive colon included: "C:\src\a.cpp" and "C:a.cpp" both give
        // "a.cpp".
        if (*p == WIDE('\\') || *p == WIDE('/') || *p == WIDE(':')) {
            name = p + 1;
        }
    }
    return name;
}

// The whole formatted text, in a buffer grown in steps of 1024 characters.
std::vector<WCHAR> FormatAll(LPCWSTR format, va_list args)
{
    std::vector<WCHAR> text;
    va_list copy;
    // The argument list is walked twice, once to measure and once to format, so each pass uses its
    // own copy.
    va_copy(copy, args);
    const int needed = _vscwprintf(format, copy);
    va_end(copy);
    // An empty result or a formatting error yields an empty vector, which WriteV treats as an
    // empty string.
    if (needed <= 0) {
        return text;
    }
    size_t size = 1024;
    // For example, 1500 characters plus the terminator need 1501, so size grows from 1024 to 2048.
    while (size < static_cast<size_t>(needed) + 1) {
        size += 1024;
    }
    text.assign(size, 0);
    va_copy(copy, args);
    const int written = _vsnwprintf_s(text.data(), text.size(), _TRUNCATE, format, copy);
    va_end(copy);
    if (written <= 0) {
        text.clear();
    }
    return text;
}

} // namespace

CCmpLog2::CCmpLog2()
{
    // A failed expansion, or a result that fills the buffer without a terminator, clears the
    // folder. Both logs then fall back to bare file names, which are relative to the current
    // directory.
    if (ExpandEnvironmentStringsW(WIDE("%systemdrive%\\mvksystem\\log\\"), folder_, MAX_PATH) == 0 ||
        wcsnlen_s(folder_, MAX_PATH) == MAX_PATH) {
        folder_[0] = 0;
    }
    folder_[MAX_PATH - 1] = 0;
    JoinPath(main_.path, folder_, WIDE("mvksetup.log"));
    WCHAR named[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(kVerboseVariable, named, MAX_PATH);
    // GetEnvironmentVariableW returns the needed size when the buffer is too small, so n >=
    // MAX_PATH means the value does not fit. Only a usable value switches verbose logging on here;
    // otherwise it stays off until EnableVerbose or SetVerboseFileName is called.
    if (n > 0 && n < MAX_PATH) {
        // A full path chosen by whoever set the variable; it is opened with
        // the process's own rights like any other file.
        lstrcpynW(verboseFile_.path, named, MAX_PATH);
        verbose_ = 1;
    } else {
        // Absent, or too long to be a path: the default verbose log.
        JoinPath(verboseFile_.path, folder_, WIDE("mvksetup.verbose.log"));
    }
}

CCmpLog2::~CCmpLog2()
{
    Close();
}

BOOL CCmpLog2::SetVerboseFileName(LPCWSTR name)
{
    verbose_ = 1;
    // The new path takes effect only at the next open, because OpenFile leaves an already open
    // verbose handle as it is.
    JoinPath(verboseFile_.path, folder_, name);
    return SetEnvironmentVariableW(kVerboseVariable, verboseFile_.path);
}

void CCmpLog2::EnableVerbose()
{
    // Has no effect when the verbose path is empty.
    if (verboseFile_.path[0] != 0) {
        verbose_ = 1;
    }
}

int CCmpLog2::IsVerbose()
{
    return verbose_;
}

int CCmpLog2::Open()
{
    CreateFolderPath(folder_);
    // If the main log fails to open, this returns before the verbose log is tried.
    if (main_.path[0] != 0 && OpenFile(main_) != 0) {
        return kOpenFailed;
    }
    if (verbose_ == 1 && verboseFile_.path[0] != 0 && OpenFile(verboseFile_) != 0) {
        return kOpenFailed;
    }
    return 0;
}

void CCmpLog2::Close()
{
    CloseFile(main_);
    CloseFile(verboseFile_);
}

int CCmpLog2::Write(int destination, int severity, LPCWSTR sourceFile, int line, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = WriteV(destination, severity, sourceFile, line, format, args);
    va_end(args);
    return result;
}

int CCmpLog2::WriteV(int destination, int severity, LPCWSTR sourceFile, int line, LPCWSTR format, va_list args)
{
    // The main log receives kMain, kBoth and kBothContinue, and the verbose log receives 1 to 4.
    // For example, kBothContinue with kError writes "**ERROR** - " and the text to both files,
    // with no header.
    const bool toMain = destination == kMain || destination == kBoth || destination == kBothContinue;
    const bool toVerbose = destination >= kVerbose && destination <= kBothContinue;
    // Returns 0 without formatting when none of the chosen files is open.
    if ((!toMain || !IsOpen(main_)) && (!toVerbose || !IsOpen(verboseFile_))) {
        return 0;
    }
    const std::vector<WCHAR> message = FormatAll(format, args);
    LPCWSTR text = message.empty() ? WIDE("") : message.data();
    LPCWSTR prefix = Prefix(severity);
    if (toMain && IsOpen(main_)) {
        if (prefix != nullptr) {
            WriteText(main_, prefix);
        }
        WriteText(main_, text);
    }
    if (toVerbose && IsOpen(verboseFile_)) {
        // Only kVerbose and kBoth start a verbose entry with a header. The continue destinations
        // add just the prefix, so their text follows the previous text directly.
        if (destination == kVerbose || destination == kBoth) {
            WCHAR time[256] = {};
            GetLocalTimeText(time, 255);
            WCHAR header[MAX_PATH + 400] = {};
            _snwprintf_s(header, MAX_PATH + 400, _TRUNCATE, HeaderFormat(severity), time, FileNamePart(sourceFile),
                         line);
            WriteText(verboseFile_, header);
        } else if (prefix != nullptr) {
            WriteText(verboseFile_, prefix);
        }
        WriteText(verboseFile_, text);
    }
    return 1;
}

bool CCmpLog2::IsOpen(const FileRecord& file)
{
    return file.handle != nullptr && file.handle != INVALID_HANDLE_VALUE;
}

int CCmpLog2::OpenFile(FileRecord& file)
{
    if (IsOpen(file)) {
        return 0;
    }
    if (file.path[0] == 0) {
        return kOpenFailed;
    }
    file.handle = CreateFileW(file.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen(file) ? 0 : kOpenFailed;
}

void CCmpLog2::CloseFile(FileRecord& file)
{
    if (IsOpen(file)) {
        CloseHandle(file.handle);
    }
    // The handle is always left as INVALID_HANDLE_VALUE, so a second close, such as Close followed
    // by the destructor, does nothing.
    file.handle = INVALID_HANDLE_VALUE;
}

void CCmpLog2::WriteText(FileRecord& file, LPCWSTR text)
{
    const int length = lstrlenW(text);
    if (length == 0) {
        return;
    }
    // The text is stored in the system ANSI code page, and the conversion replaces characters it
    // cannot represent. Passing an explicit length keeps the terminator out of the output.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return;
    }
    std::vector<char> ansi(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), bytes, nullptr, nullptr);
    // Seeking just before writing places each write at the current end, even when other writers
    // have extended the file since it was opened.
    SetFilePointer(file.handle, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.handle, ansi.data(), static_cast<DWORD>(ansi.size()), &written, nullptr);
}
