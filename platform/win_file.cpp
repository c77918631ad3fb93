/*
 * Implements the Windows file API and a few C runtime file calls on top of POSIX calls. Each
 * Windows path goes through MapPath to a host path, and each host errno becomes a Windows error
 * via SetLastError. CreateFile wraps a descriptor in a FileObject. ReadFile, WriteFile, seeking,
 * sizing and flushing reach it through StreamObject's virtual methods, whose base versions fail. A
 * FindFirstFile call reads and sorts the whole folder at once into a FindObject, FindNextFile
 * walks that list by index, and FindClose releases it. Device paths skip the mapping and go to
 * OpenDeviceHandle as a DeviceContext request.
 */
#include "platform/machine_guard.h"
#include "platform/thread_kept.h"
#include "platform/win_file.h"
#include "platform/win_codepage.h"
#include "platform/win_ioctl.h"
#include "platform/win_path.h"
#include "platform/win_movefile.h"
#include "platform/win_time.h"
#include "sim/os.h"
#include "sim/volumes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

// Every base operation fails with ERROR_INVALID_FUNCTION, so a stream kind supports exactly the
// operations it overrides.
BOOL StreamObject::Read(void*, DWORD, DWORD*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL StreamObject::Write(const void*, DWORD, DWORD*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL StreamObject::Seek(LONGLONG, DWORD, LONGLONG*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL StreamObject::Size(ULONGLONG*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL StreamObject::Flush()
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL StreamObject::Times(FILETIME*, FILETIME*, FILETIME*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

namespace {

// EBADF comes from using a descriptor for a direction it was not opened for, such as writing to an
// O_RDONLY one; Windows reports that as access denied.
DWORD IoError(int error)
{
    return error == EBADF ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : ErrorFromErrno(error);
}

// Seconds and nanoseconds are joined into one nanosecond count before conversion, e.g. 2 s and 500
// ns give 2000000500.
FILETIME FileTime(const struct timespec& time)
{
    return UnixNanosecondsToFileTime(static_cast<int64_t>(time.tv_sec) * 1000000000ll + time.tv_nsec);
}

// Owns one descriptor for its whole life; the folder flag and the delete-on-close flag are fixed
// at construction by CreateFileW.
class FileObject : public StreamObject {
public:
    FileObject(int fd, bool directory, std::string host, bool deleteOnClose)
        : fd_(fd), directory_(directory), host_(std::move(host)), deleteOnClose_(deleteOnClose)
    {
    }

    ~FileObject() override
    {
        // The descriptor is closed before the unlink, and host_ is kept only so the file can be
        // removed here.
        close(fd_);
        if (deleteOnClose_) {
            unlink(host_.c_str());
        }
    }

    BOOL Read(void* buffer, DWORD bytes, DWORD* done) override
    {
        // Loops until the request is filled or read returns 0 at end of file, retrying on EINTR,
        // so a short count on TRUE means end of file: asking 100 bytes with 60 left gives done =
        // 60. A folder handle reports any read error as ERROR_INVALID_FUNCTION.
        DWORD total = 0;
        auto* out = static_cast<char*>(buffer);
        while (total < bytes) {
            const ssize_t n = read(fd_, out + total, bytes - total);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                *done = total;
                SetLastError(directory_ ? static_cast<DWORD>(ERROR_INVALID_FUNCTION) : IoError(errno));
                return FALSE;
            }
            if (n == 0) {
                break;
            }
            total += static_cast<DWORD>(n);
        }
        *done = total;
        return TRUE;
    }

    BOOL Write(const void* buffer, DWORD bytes, DWORD* done) override
    {
        // Loops until every byte is written, retrying on EINTR; on failure done still holds the
        // bytes already written.
        DWORD total = 0;
        const auto* in = static_cast<const char*>(buffer);
        while (total < bytes) {
            const ssize_t n = write(fd_, in + total, bytes - total);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                *done = total;
                SetLastError(directory_ ? static_cast<DWORD>(ERROR_INVALID_FUNCTION) : IoError(errno));
                return FALSE;
            }
            total += static_cast<DWORD>(n);
        }
        *done = total;
        return TRUE;
    }

    BOOL Seek(LONGLONG distance, DWORD method, LONGLONG* position) override
    {
        // The three Windows move methods map one to one onto lseek's whence values; any other
        // method is rejected before the descriptor is touched.
        int whence = SEEK_SET;
        switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const off_t result = lseek(fd_, static_cast<off_t>(distance), whence);
        if (result < 0) {
            // lseek gives EINVAL for a target before offset 0, which Windows names a negative
            // seek.
            SetLastError(errno == EINVAL ? static_cast<DWORD>(ERROR_NEGATIVE_SEEK) : IoError(errno));
            return FALSE;
        }
        *position = static_cast<LONGLONG>(result);
        return TRUE;
    }

    BOOL Size(ULONGLONG* size) override
    {
        struct stat info {};
        if (fstat(fd_, &info) != 0) {
            SetLastError(IoError(errno));
            return FALSE;
        }
        *size = directory_ ? 0 : static_cast<ULONGLONG>(info.st_size);
        return TRUE;
    }

    BOOL Times(FILETIME* creation, FILETIME* access, FILETIME* write) override
    {
        struct stat info {};
        if (fstat(fd_, &info) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        // st_ctim, the last status change, stands in for creation time; null pointers are skipped,
        // so callers may ask for any subset.
        if (creation != nullptr) *creation = FileTime(info.st_ctim);
        if (access != nullptr) *access = FileTime(info.st_atim);
        if (write != nullptr) *write = FileTime(info.st_mtim);
        return TRUE;
    }

    BOOL Flush() override
    {
        // Flushing forces the data to the disk with fsync.
        if (fsync(fd_) != 0) {
            SetLastError(IoError(errno));
            return FALSE;
        }
        return TRUE;
    }

private:
    int fd_;
    // True only for a folder opened with backup semantics; it changes read and write errors and
    // makes Size report 0.
    bool directory_;
    std::string host_;
    bool deleteOnClose_;
};

// Holds all matching entries, computed by FindFirstFileW; next indexes the entry FindNextFileW
// returns.
class FindObject : public HandleObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

std::string ParentOf(const std::string& host)
{
    // Examples: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
    const auto slash = host.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : host.substr(0, slash);
}

bool IsFolder(const std::string& host)
{
    struct stat info {};
    return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The error for a name that is missing: its folder is missing too, or not.
DWORD MissingError(const std::string& host)
{
    // For "/d/f" missing: if "/d" is a folder the answer is file not found, if "/d" is missing too
    // it is path not found.
    return IsFolder(ParentOf(host)) ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                    : static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
}

DWORD OpenError(int error, const std::string& host)
{
    // Only ENOENT needs the parent check; other errno values map directly.
    if (error == ENOENT) {
        return MissingError(host);
    }
    return ErrorFromErrno(error);
}

DWORD Attributes(const struct stat& info)
{
    if (S_ISDIR(info.st_mode)) {
        // Read-only comes only from the owner write bit; every non-folder also gets ARCHIVE, and
        // no other attribute is ever set.
        return FILE_ATTRIBUTE_DIRECTORY | ((info.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : 0u);
    }
    return FILE_ATTRIBUTE_ARCHIVE | ((info.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : 0u);
}

char16_t Fold(char16_t c)
{
    // Only ASCII letters fold, so other letters must match exactly.
    return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 'a' + 'A') : c;
}

// Windows wildcards: "*" any run, "?" one character; without case.
bool Matches(std::u16string_view name, std::u16string_view pattern)
{
    // Backtracking match: the last star's pattern position and the name position it started at are
    // remembered, and on a mismatch the star takes one more character. "abcd" against "a*d": 'a'
    // matches, the star is noted, 'd' fails on 'b' and on 'c', then matches 'd', so the result is
    // true.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::u16string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc" matches "abc*".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The sort key for a case-blind order of find results.
std::u16string UpperKey(const std::u16string& name)
{
    std::u16string key = name;
    for (char16_t& c : key) {
        c = Fold(c);
    }
    return key;
}

WIN32_FIND_DATAW FindData(const std::u16string& name, const std::string& host)
{
    WIN32_FIND_DATAW data{};
    struct stat info {};
    // If stat fails the entry still appears, with ARCHIVE only and zero times and size.
    if (stat(host.c_str(), &info) == 0) {
        data.dwFileAttributes = Attributes(info);
        data.ftCreationTime = FileTime(info.st_ctim);
        data.ftLastAccessTime = FileTime(info.st_atim);
        data.ftLastWriteTime = FileTime(info.st_mtim);
        if (!S_ISDIR(info.st_mode)) {
            const auto size = static_cast<uint64_t>(info.st_size);
            // The 64-bit size is split into the two 32-bit halves Windows uses, e.g. 0x100000005
            // gives high 1 and low 5; folders keep size 0.
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        }
    } else {
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    // The name is cut to MAX_PATH - 1 units, so the zeroed last unit always ends it.
    const std::size_t units = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(data.cFileName, name.data(), units * sizeof(WCHAR));
    return data;
}

// The C runtime mode of a Windows one; empty when not valid.
std::string StreamMode(const std::string& mode)
{
    // The first letter must be r, w or a; '+' may come anywhere after it, and the other letters
    // listed are accepted but dropped. "rb+" gives "r+e", "wt" gives "we", and "r,ccs=UTF-8" gives
    // empty because ',' is not accepted.
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        return std::string();
    }
    bool plus = false;
    for (std::size_t i = 1; i < mode.size(); ++i) {
        const char c = mode[i];
        if (c == '+') {
            plus = true;
        } else if (std::strchr("btcnNSRTD", c) == nullptr) {
            return std::string(); // encodings (",ccs=") included
        }
    }
    std::string host(1, mode[0]);
    if (plus) {
        host += '+';
    }
    host += 'e';
    return host;
}

FILE* OpenStream(const MappedPath& mapped, const std::string& mode)
{
    // A mapping failure becomes EINVAL for an invalid name and ENOENT otherwise, since the C
    // runtime reports errno, not Windows errors.
    if (!mapped.ok) {
        errno = mapped.error == ERROR_INVALID_NAME ? EINVAL : ENOENT;
        return nullptr;
    }
    const std::string hostMode = StreamMode(mode);
    if (hostMode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    // A folder is refused with EACCES before any open.
    if (IsFolder(mapped.host)) {
        errno = EACCES;
        return nullptr;
    }
    const bool plus = hostMode.find('+') != std::string::npos;
    // "r" opens read-only, "w" and "a" write-only, and any "+" read-write; "w" also creates and
    // truncates, and "a" creates and appends.
    int flags = plus ? O_RDWR : (hostMode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (hostMode[0] == 'w') {
        flags |= O_CREAT | O_TRUNC;
    } else if (hostMode[0] == 'a') {
        flags |= O_CREAT | O_APPEND;
    }
    const int fd = OpenRegular(mapped.host, flags);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, hostMode.c_str());
    if (stream == nullptr) {
        // errno is saved across close so the caller sees fdopen's error, not close's.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

// An ANSI name handed on to the W form, which answers a missing one.
class WidePath {
public:
    // A null ANSI path stays null, so the W function reports its own error; the temporary lives
    // until the W call returns, which keeps get()'s pointer valid.
    explicit WidePath(LPCSTR path) : missing_(path == nullptr), text_(missing_ ? std::u16string() : AnsiToUtf16(path)) {}
    LPCWSTR get() const { return missing_ ? nullptr : text_.c_str(); }

private:
    bool missing_;
    std::u16string text_;
};

// Maps the name a file function was given; false, with the last error set,
// when there is none or it does not map.
bool MapArgument(LPCWSTR path, MappedPath* mapped)
{
    // A null name counts as a missing path, as MapPath is never asked.
    if (path == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *mapped = MapPath(path);
    if (!mapped->ok) {
        SetLastError(mapped->error);
        return false;
    }
    return true;
}

// ReadFile and WriteFile: the checks, the count and the stream's own transfer.
template <typename Buffer>
BOOL Transfer(HANDLE file, Buffer buffer, DWORD bytes, LPDWORD bytesDone, LPOVERLAPPED overlapped,
              BOOL (StreamObject::*move)(Buffer, DWORD, DWORD*))
{
    DWORD done = 0;
    // The count is zeroed first, so callers see 0 after any early failure.
    if (bytesDone != nullptr) {
        *bytesDone = 0;
    }
    auto* object = ObjectAs<StreamObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only synchronous transfers are supported; a null buffer is allowed only for a zero-byte
    // transfer.
    if (overlapped != nullptr || (buffer == nullptr && bytes > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The member pointer dispatches through the virtual table, so a FileObject's Read or Write
    // runs, or the base version that fails.
    const BOOL ok = (object->*move)(buffer, bytes, &done);
    if (bytesDone != nullptr) {
        *bytesDone = done;
    }
    return ok;
}

// The library opens one device path for command after command: the thread
// keeps the last ASCII path it widened (ASCII widens alike under every code
// page) and copies its wide text.
struct WidenedPath {
    std::string ansi;
    std::u16string wide;
};

void WidenPath(std::string_view text, std::u16string& wide)
{
    // Without a per-thread store the text is simply widened each time.
    WidenedPath* kept = platform::ThreadKept<WidenedPath>();
    if (kept == nullptr) {
        AnsiToUtf16(text, wide);
        return;
    }
    WidenedPath& last = *kept;
    // The non-empty check keeps an unused cache from matching empty text.
    if (!last.ansi.empty() && text == last.ansi) {
        wide.assign(last.wide);
        return;
    }
    AnsiToUtf16(text, wide);
    // Only pure ASCII is cached, since other bytes widen differently when the code page changes.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        last.ansi.assign(text);
        last.wide.assign(wide);
    }
}

// CreateFile's road for a device path, which the request takes over.
HANDLE OpenDevice(std::u16string path, DWORD access, DWORD shareMode, DWORD creationDisposition,
                  DWORD flagsAndAttributes)
{
    // The path is moved into the request, so no copy of the wide text is made here.
    DeviceContext request;
    request.path = std::move(path);
    request.access = access;
    request.shareMode = shareMode;
    request.creationDisposition = creationDisposition;
    request.flagsAndAttributes = flagsAndAttributes;
    return OpenDeviceHandle(std::move(request));
}

} // namespace

} // namespace platform

using namespace platform;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    // Device paths are handled before the overlapped check, so only ordinary files reject
    // FILE_FLAG_OVERLAPPED.
    if (path == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (IsDevicePath(path)) {
        return OpenDevice(path, access, shareMode, creationDisposition, flagsAndAttributes);
    }
    if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    MappedPath mapped;
    if (!MapArgument(path, &mapped)) {
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    // Whether the name existed is taken before the open, since the open may create it and the
    // result decides ERROR_ALREADY_EXISTS.
    const bool existed = stat(mapped.host.c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) {
        // A folder opens only with backup semantics and a disposition that neither creates nor
        // truncates.
        if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || creationDisposition == CREATE_NEW ||
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const int fd = OpenRegular(mapped.host, O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            SetLastError(OpenError(errno, mapped.host));
            return INVALID_HANDLE_VALUE;
        }
        // The last error is set on success too: OPEN_ALWAYS on an existing folder reports
        // ERROR_ALREADY_EXISTS.
        SetLastError(creationDisposition == OPEN_ALWAYS ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                                                        : static_cast<DWORD>(ERROR_SUCCESS));
        return new FileObject(fd, true, mapped.host, false);
    }

    const DWORD all = GENERIC_ALL;
    // GENERIC_ALL counts as both read and write. FILE_APPEND_DATA alone gives O_WRONLY with
    // O_APPEND; with GENERIC_READ it gives O_RDWR with O_APPEND; with GENERIC_WRITE appending is
    // dropped; no access bits give O_RDONLY.
    const bool read = (access & (GENERIC_READ | all | FILE_READ_DATA)) != 0;
    const bool overwrite = (access & (GENERIC_WRITE | all | FILE_WRITE_DATA)) != 0;
    const bool append = (access & FILE_APPEND_DATA) != 0;
    const bool write = overwrite || append;
    int flags = O_CLOEXEC;
    flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    if (append && !overwrite) {
        flags |= O_APPEND;
    }
    // OPEN_EXISTING and TRUNCATE_EXISTING add no O_CREAT, so a missing file fails with ENOENT;
    // TRUNCATE_EXISTING without write access is refused first.
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // These bits only matter when the file is created, and the process umask still narrows them.
    const mode_t permissions = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    // Only regular files: a FIFO or device would block or answer as no
    // file does.
    const int fd = OpenRegular(mapped.host, flags, permissions);
    if (fd < 0) {
        SetLastError(OpenError(errno, mapped.host));
        return INVALID_HANDLE_VALUE;
    }
    // As on Windows, only CREATE_ALWAYS and OPEN_ALWAYS report that the file already existed;
    // every other success clears the error.
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                                            : static_cast<DWORD>(ERROR_SUCCESS));
    return new FileObject(fd, false, mapped.host, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
}

// A null path goes to the W form so both report the same error.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (path == nullptr) {
        return CreateFileW(nullptr, access, shareMode, security, creationDisposition, flagsAndAttributes,
                           templateFile);
    }
    // A device path's wide text goes to the open as it is.
    std::u16string wide = SpareDevicePath();
    // The wide text is built into the string SpareDevicePath returns, and for a device path it is
    // moved on without another copy.
    WidenPath(path, wide);
    if (IsDevicePath(wide)) {
        return OpenDevice(std::move(wide), access, shareMode, creationDisposition, flagsAndAttributes);
    }
    return CreateFileW(wide.c_str(), access, shareMode, security, creationDisposition, flagsAndAttributes,
                       templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    // All checks and the count handling live in Transfer; only the stream method differs.
    return Transfer(file, buffer, bytesToRead, bytesRead, overlapped, &StreamObject::Read);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    // The same flow as ReadFile, with the stream's Write.
    return Transfer(file, buffer, bytesToWrite, bytesWritten, overlapped, &StreamObject::Write);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    // Only stream handles can seek; any other handle is an invalid handle.
    auto* object = ObjectAs<StreamObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    LONGLONG position = 0;
    if (!object->Seek(distance.QuadPart, moveMethod, &position)) {
        return FALSE;
    }
    if (newPosition != nullptr) {
        newPosition->QuadPart = position;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    LARGE_INTEGER move{};
    // With a high part the distance is high:low, e.g. high 1 and low 0x10 give 0x100000010;
    // without one the LONG low part is sign-extended, so -1 moves back one byte.
    if (distanceHigh != nullptr) {
        move.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance));
    } else {
        move.QuadPart = distance;
    }
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, move, &position, moveMethod)) {
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(position.QuadPart >> 32);
    } else if (position.QuadPart > 0xFFFFFFFEll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The error is cleared on success so a caller can tell a real low part of 0xFFFFFFFF from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position.QuadPart & 0xFFFFFFFFll);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    auto* object = ObjectAs<StreamObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG bytes = 0;
    if (!object->Size(&bytes)) {
        return FALSE;
    }
    // The unsigned size is stored as signed LARGE_INTEGER bits.
    size->QuadPart = static_cast<LONGLONG>(bytes);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return INVALID_FILE_SIZE;
    }
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    }
    // The error is cleared so a low half of 0xFFFFFFFF can be told apart from INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE file)
{
    auto* object = ObjectAs<StreamObject>(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The stream's own Flush decides the result and sets the error.
    return object->Flush();
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    MappedPath mapped;
    if (!MapArgument(path, &mapped)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info {};
    // stat follows symbolic links, so a link reports its target's attributes.
    if (stat(mapped.host.c_str(), &info) != 0) {
        SetLastError(OpenError(errno, mapped.host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return Attributes(info);
}

DWORD GetFileAttributesA(LPCSTR path)
{
    return GetFileAttributesW(WidePath(path).get());
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES)
{
    MappedPath mapped;
    if (!MapArgument(path, &mapped)) {
        return FALSE;
    }
    // A drive root always exists, so it is reported as such without touching the host.
    if (mapped.driveRoot) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // ENOENT means a parent folder is missing, hence path not found; the 0777 mode is narrowed by
    // the umask.
    if (mkdir(mapped.host.c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST   ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                     : errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                       : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    return CreateDirectoryW(WidePath(path).get(), security);
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    MappedPath mapped;
    if (!MapArgument(path, &mapped)) {
        return FALSE;
    }
    if (mapped.driveRoot) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (rmdir(mapped.host.c_str()) != 0) {
        const int error = errno;
        // Host systems report a non-empty folder with either ENOTEMPTY or EEXIST; ENOTDIR means
        // the name is a file.
        SetLastError(error == ENOTEMPTY || error == EEXIST ? static_cast<DWORD>(ERROR_DIR_NOT_EMPTY)
                     : error == ENOTDIR                    ? static_cast<DWORD>(ERROR_DIRECTORY)
                                                           : OpenError(error, mapped.host));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    return RemoveDirectoryW(WidePath(path).get());
}

BOOL DeleteFileW(LPCWSTR path)
{
    MappedPath mapped;
    if (!MapArgument(path, &mapped)) {
        return FALSE;
    }
    struct stat info {};
    // lstat is used so a symbolic link is judged and deleted itself, not its target.
    if (lstat(mapped.host.c_str(), &info) != 0) {
        SetLastError(OpenError(errno, mapped.host));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A file held by IsLockedFile fails with a sharing violation instead of being unlinked.
    if (IsLockedFile(mapped.host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(mapped.host.c_str()) != 0) {
        SetLastError(OpenError(errno, mapped.host));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path)
{
    return DeleteFileW(WidePath(path).get());
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string text(pattern);
    if (IsDevicePath(text)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string folder;
    std::u16string namePattern;
    // The pattern splits at its last separator; "C:*.txt" gives folder "C:" and pattern "*.txt",
    // and a name without either searches the current folder.
    const auto separator = text.find_last_of(u"\\/");
    if (separator != std::u16string::npos) {
        folder = text.substr(0, separator + 1);
        namePattern = text.substr(separator + 1);
    } else if (text.size() >= 2 && text[1] == ':') {
        folder = text.substr(0, 2);
        namePattern = text.substr(2);
    } else {
        namePattern = text;
    }
    // A pattern ending in a separator matches nothing.
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "*.*" becomes "*" so names without a dot match too, as on Windows.
    if (namePattern == u"*.*") {
        namePattern = u"*";
    }
    const MappedPath mapped = MapPath(folder.empty() ? std::u16string(u".") : folder);
    if (!mapped.ok) {
        SetLastError(mapped.error);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(mapped.host.c_str());
    if (dir == nullptr) {
        SetLastError(errno == EACCES ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                                     : static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        return INVALID_HANDLE_VALUE;
    }
    struct Entry {
        std::u16string key;
        std::u16string name;
        std::string host;
    };
    std::vector<Entry> entries;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Names Windows could not hold are skipped, so they never appear in results.
        if (name == "." || name == ".." || !IsWindowsName(name)) {
            continue; // no Windows folder can hold such a name
        }
        const std::u16string wide = Utf8ToUtf16(name);
        if (Matches(wide, namePattern)) {
            // The host path is kept so FindData can stat each entry later.
            entries.push_back({UpperKey(wide), wide, mapped.host + "/" + name});
        }
    }
    closedir(dir);
    // Entries sort case-blind, with exact text breaking ties, so names differing only in case have
    // a fixed order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });

    auto* find = new FindObject;
    // "." and ".." come first, except at a drive root, and only if the pattern matches them.
    if (!mapped.driveRoot) {
        for (const char16_t* dots : {u".", u".."}) {
            if (Matches(dots, namePattern)) {
                find->entries.push_back(FindData(dots, mapped.host + "/" + Utf16ToUtf8(dots)));
            }
        }
    }
    for (const auto& entry : entries) {
        find->entries.push_back(FindData(entry.name, entry.host));
    }
    // No match frees the object and fails, so no handle is returned for an empty result.
    if (find->entries.empty()) {
        find->Release();
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    find->next = 1;
    return find;
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data)
{
    auto* find = ObjectAs<FindObject>(handle);
    // A null output buffer is also reported as an invalid handle.
    if (find == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    auto* find = ObjectAs<FindObject>(handle);
    if (find == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    find->Release();
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeBytesAvailable, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes)
{
    // A null folder means the current folder; it is only checked to exist.
    const MappedPath mapped = MapPath(folder == nullptr ? std::u16string_view(u".") : std::u16string_view(folder));
    if (!mapped.ok) {
        SetLastError(mapped.error);
        return FALSE;
    }
    if (!IsFolder(mapped.host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    sim::OsDescription os;
    // The figures come from the machine description, replaced by the system drive's volume when it
    // is found, whatever folder was asked. If AskMachine fails, FALSE is returned without an error
    // set here.
    if (!AskMachine(false, [&] {
            os = sim::Os();
            if (const auto volume = sim::volumes::Find(sim::SystemDriveLetter())) {
                os.diskFreeBytes = volume->freeBytes;
                os.diskTotalBytes = volume->totalBytes;
            }
            return true;
        })) {
        return FALSE;
    }
    if (freeBytesAvailable != nullptr) {
        freeBytesAvailable->QuadPart = os.diskFreeBytes;
    }
    if (totalBytes != nullptr) {
        totalBytes->QuadPart = os.diskTotalBytes;
    }
    if (totalFreeBytes != nullptr) {
        // Free space for the caller and total free space are the same figure.
        totalFreeBytes->QuadPart = os.diskFreeBytes;
    }
    return TRUE;
}

FILE* _fsopen(const char* path, const char* mode, int)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The sharing flag is ignored; the ANSI path is mapped by MapPathAnsi.
    return OpenStream(MapPathAnsi(path), mode);
}

FILE* _wfsopen(const WCHAR* path, const WCHAR* mode, int)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return OpenStream(MapPath(path), Utf16ToUtf8(mode));
}

FILE* _wfopen(const WCHAR* path, const WCHAR* mode)
{
    // Same as _wfsopen with no sharing restriction.
    return _wfsopen(path, mode, _SH_DENYNO);
}

errno_t _wfopen_s(FILE** stream, const WCHAR* path, const WCHAR* mode)
{
    if (stream == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    *stream = _wfopen(path, mode);
    // On failure the errno left by the open is returned.
    return *stream != nullptr ? 0 : errno;
}

int _wremove(const WCHAR* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const MappedPath mapped = MapPath(path);
    // Any mapping failure is reported as ENOENT.
    if (!mapped.ok) {
        errno = ENOENT;
        return -1;
    }
    if (IsFolder(mapped.host)) {
        errno = EACCES;
        return -1;
    }
    // unlink sets errno itself on failure and returns 0 or -1, the C runtime's convention.
    return unlink(mapped.host.c_str());
}
