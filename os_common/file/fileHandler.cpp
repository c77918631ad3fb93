/*
 * Wraps a C stdio stream behind FileInterface, walks folder listings with the Win32 find API, and
 * provides backslash path helpers. FileInterface keeps the path and mode flags, and its
 * Write(text) measures the text and calls the length-taking Write. FileHandler turns the mode
 * flags into an fopen mode string and opens with shared access. It counts as open only while
 * closed_ is 0 and the path can still be opened for reading, so every read, write, seek or size
 * call re-checks the disk first. Directory starts its search on construction, and Next returns the
 * first entry before advancing.
 */
#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace FileManager {

// ---- FileInterface ------------------------------------------------------------

FileInterface::FileInterface(const char* path, int32_t mode) : path_(path != nullptr ? path : ""), mode_(mode)
{
}

// The length comes from strlen, so nothing after the first NUL byte is written; a null pointer
// gives -1.
int64_t FileInterface::Write(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    return Write(text, std::strlen(text));
}

void FileInterface::SetPath(const char* path)
{
    if (path != nullptr) {
        path_ = path;
    }
}

bool FileInterface::Exists()
{
    // The check opens the file through FileExists on every call, so an empty path or a vanished
    // file gives false.
    return !path_.empty() && FileExists(path_);
}

std::string FileInterface::GetPath() const
{
    return path_;
}

bool FileInterface::IsReadable()
{
    return IsOpen() && (mode_ & ModeRead) != 0;
}

bool FileInterface::IsWritable()
{
    // Append alone counts as writable, just like Write.
    return IsOpen() && (mode_ & (ModeWrite | ModeAppend)) != 0;
}

int32_t FileInterface::Print(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    // The byte count is narrowed to int32_t.
    return static_cast<int32_t>(Write(text));
}

// ---- FileHandler ----------------------------------------------------------------

FileHandler::FileHandler(const char* path, int32_t mode) : FileInterface(path, mode), file_(nullptr), closed_(1)
{
}

FileHandler::~FileHandler()
{
    // A stream whose file has gone is released too.
    if (file_ != nullptr) {
        // The stream is closed even when IsOpen has already turned false because the file
        // vanished.
        std::fclose(file_);
    }
}

bool FileHandler::IsOpen()
{
    // Once the file is deleted, this turns false while the stream is still held, and later reads
    // and writes return -1.
    return Exists() && closed_ == 0;
}

std::string FileHandler::GetModeString() const
{
    const bool read = (mode_ & ModeRead) != 0;
    const bool write = (mode_ & ModeWrite) != 0;
    const bool append = (mode_ & ModeAppend) != 0;
    std::string mode;
    // Read|Append gives "a+", Append with or without Write gives "a", Read|Write gives "w+" (which
    // truncates), and adding Binary appends "b", e.g. "ab".
    if (read && append) {
        mode = "a+";
    } else if (append) {
        mode = "a";
    } else if (read && write) {
        mode = "w+";
    } else if (read) {
        mode = "r";
    } else if (write) {
        mode = "w";
    }
    if ((mode_ & ModeBinary) != 0) {
        mode += "b";
    }
    return mode;
}

bool FileHandler::Open(const char* path, int32_t mode)
{
    // A second Open on a live file is refused; Close or Reopen must come first.
    if (IsOpen()) {
        return false;
    }
    // Passing -1 keeps the mode from construction or the previous Open.
    if (mode != -1) {
        mode_ = mode;
    }
    if ((mode_ & (ModeRead | ModeWrite | ModeAppend)) == 0) {
        return false;
    }
    const std::string modeString = GetModeString();
    // A null path keeps the current one, which is what Reopen relies on.
    SetPath(path);
    if (file_ != nullptr) {
        // The stream of a file that has gone.
        std::fclose(file_);
        file_ = nullptr;
        closed_ = 1;
    }
    // _SH_DENYNO lets other processes read and write the file while it is open.
    file_ = _fsopen(ToNativePath(path_).c_str(), modeString.c_str(), _SH_DENYNO);
    if (file_ == nullptr) {
        return false;
    }
    closed_ = 0;
    if ((mode_ & ModeAppend) != 0) {
        // The explicit seek makes Tell report the end position straight after opening for append.
        std::fseek(file_, 0, SEEK_END);
    }
    return true;
}

bool FileHandler::Reopen(int32_t mode)
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = nullptr;
    closed_ = 1;
    // Reopen goes through Open with the same path, so a write mode without append truncates the
    // file again.
    return Open(nullptr, mode);
}

bool FileHandler::Close()
{
    // Usability is checked before closing, so Close reports false for a file that was never open
    // or has vanished, yet it still releases the stream.
    const bool usable = IsOpen();
    int result = 0;
    if (file_ != nullptr) {
        result = std::fclose(file_);
    }
    file_ = nullptr;
    closed_ = 1;
    return usable && result == 0;
}

int64_t FileHandler::Write(const char* data, uint64_t length)
{
    if (data == nullptr || !IsOpen()) {
        return -1;
    }
    const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(length), file_);
    // The error flag is cleared so later calls on the stream are not blocked; a short count is the
    // only sign left of the failure.
    if (std::ferror(file_) != 0) {
        std::clearerr(file_);
    }
    // Each write is flushed so other readers see it at once.
    std::fflush(file_);
    return static_cast<int64_t>(written);
}

int64_t FileHandler::Write(const char* text)
{
    if (text == nullptr || !IsOpen()) {
        return -1;
    }
    const std::size_t length = std::strlen(text);
    // The text is written as one item, so the result is all or nothing: "abc" gives 3 or 0.
    const std::size_t items = length == 0 ? 0 : std::fwrite(text, length, 1, file_);
    if (std::ferror(file_) != 0) {
        std::clearerr(file_);
    }
    std::fflush(file_);
    return static_cast<int64_t>(items * length);
}

int64_t FileHandler::Read(char* buffer, uint64_t length)
{
    if (buffer == nullptr) {
        // A null buffer throws instead of returning -1, even before the open check.
        VELA_THROW_DETAIL(IOBase::InvalidNullBufferException, "When reading from " << path_);
    }
    if (!IsOpen()) {
        return -1;
    }
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(length), file_));
}

std::string FileHandler::ReadAll()
{
    std::string result;
    if (!IsOpen()) {
        return result;
    }
    // Reads from the current position to the end: with size 100 and position 40, 60 bytes are
    // returned.
    const int32_t position = Tell();
    const int32_t size = Size();
    // An empty file or a position at the end gives an empty string.
    if (position < 0 || size < 0 || size - position <= 0) {
        return result;
    }
    const int32_t remaining = size - position;
    std::vector<char> buffer(static_cast<std::size_t>(remaining), '\0');
    const int64_t read = Read(buffer.data(), static_cast<uint64_t>(remaining));
    const bool failed = std::ferror(file_) != 0;
    if (read > 0) {
        result.assign(buffer.data(), static_cast<std::size_t>(read));
    }
    if (failed) {
        std::clearerr(file_);
    }
    std::fflush(file_);
    return result;
}

int32_t FileHandler::Tell()
{
    if (!IsOpen()) {
        return -1;
    }
    return static_cast<int32_t>(std::ftell(file_));
}

int32_t FileHandler::Seek(int32_t offset, int32_t origin)
{
    // Negative offsets are refused, so no move can go backwards; origin 0 is current, 1 is start
    // and 2 is end.
    if (!IsOpen() || offset < 0) {
        return -1;
    }
    int whence = 0;
    switch (origin) {
    case 0:
        whence = SEEK_CUR;
        break;
    case 1:
        whence = SEEK_SET;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    const int result = std::fseek(file_, offset, whence);
    if (std::ferror(file_) != 0) {
        std::clearerr(file_);
    }
    // Only 0 or -1 comes back, never an errno.
    return result == 0 ? 0 : -1;
}

void FileHandler::Rewind()
{
    if (IsOpen()) {
        std::rewind(file_);
    }
}

int32_t FileHandler::Size()
{
    if (!IsOpen()) {
        return -1;
    }
    // The position is saved and restored: at offset 10 of a 50-byte file, Size returns 50 and
    // leaves the position at 10.
    const long position = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    if (position >= 0) {
        std::fseek(file_, position, SEEK_SET);
    }
    return static_cast<int32_t>(size);
}

// ---- Directory --------------------------------------------------------------------

Directory::Directory(const std::string& folder)
    : folder_(folder), search_(INVALID_HANDLE_VALUE), started_(false), data_()
{
    // A folder that cannot be listed leaves search_ invalid, so Next returns false at once.
    Open();
}

Directory::~Directory()
{
    Close();
}

void Directory::Open()
{
    // An earlier search is released, not leaked; the started flag stays.
    if (search_ != INVALID_HANDLE_VALUE) {
        FindClose(search_);
        search_ = INVALID_HANDLE_VALUE;
    }
    const std::string pattern = ToNativePath(folder_ + "\\*");
    const WideString wide = ToWideString(pattern);
    search_ = FindFirstFileW(wide.c_str(), &data_);
}

void Directory::Close()
{
    if (search_ != INVALID_HANDLE_VALUE) {
        FindClose(search_);
    }
    search_ = INVALID_HANDLE_VALUE;
    // Resetting started here makes Reset begin again at the first entry.
    started_ = false;
}

bool Directory::Next(std::string& name)
{
    name.clear();
    if (search_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The first call returns the entry that FindFirstFileW already fetched in Open; later calls
    // advance. "." and ".." are included.
    if (!started_) {
        started_ = true;
    } else if (!FindNextFileW(search_, &data_)) {
        return false;
    }
    name = ToNarrowString(WideString(data_.cFileName));
    return true;
}

void Directory::Reset()
{
    Close();
    Open();
}

// ---- free functions ---------------------------------------------------------------

bool FileExists(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Existence is tested by opening for reading, so a file that cannot be opened for reading
    // counts as absent.
    FILE* stream = _fsopen(ToNativePath(path).c_str(), "r", _SH_DENYNO);
    if (stream == nullptr) {
        return false;
    }
    std::fclose(stream);
    return true;
}

bool RemoveFile(const std::string& path)
{
    // When the file is missing, false is returned without calling DeleteFileW.
    if (!FileExists(path)) {
        return false;
    }
    const WideString wide = ToWideString(ToNativePath(path));
    return DeleteFileW(wide.c_str()) != FALSE;
}

std::string ToNativePath(const std::string& path)
{
    std::string native = path;
    for (char& c : native) {
        if (c == '/') {
            c = '\\';
        }
    }
    return native;
}

std::string JoinPath(int count, ...)
{
    // A zero or negative count gives a lone backslash.
    if (count <= 0) {
        return "\\";
    }
    std::vector<std::string> parts;
    va_list arguments;
    va_start(arguments, count);
    for (int i = 0; i < count; ++i) {
        // Each variadic argument must be a const char*; a null one becomes an empty part.
        const char* part = va_arg(arguments, const char*);
        parts.emplace_back(part != nullptr ? part : "");
    }
    va_end(arguments);
    return JoinPathList(parts);
}

std::string JoinPathList(const std::vector<std::string>& parts)
{
    return Join(parts, "\\");
}

std::string GetBaseName(const std::string& path, const std::string& suffix)
{
    // Slashes are converted first, so forward and back slashes both separate the pieces, and the
    // last piece is taken.
    const std::vector<std::string> pieces = Split(ToNativePath(path), "\\", true);
    std::string name = pieces.empty() ? std::string() : pieces.back();
    if (!suffix.empty()) {
        // Everything from the last occurrence of the suffix is cut: "a.tar.gz" with ".tar" gives
        // "a".
        const auto position = name.rfind(suffix);
        if (position != std::string::npos) {
            name.erase(position);
        }
    }
    return name;
}

} // namespace FileManager
