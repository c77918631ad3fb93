// Files and folders of the application: a file object over the C runtime's
// buffered streams, a folder lister over the find-file functions, and path
// helpers. Paths are 8-bit; "/" and "\" both separate, and every path handed
// to the system is first given "\" separators. 8-bit and wide text convert
// byte for byte.
#pragma once

#include "os_common/logging/ioInterfaces.h"
#include "os_common/threads/nonCopyable.h"
#include "platform/windows.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace FileManager {

// Open-mode bits; 32 may be given with write and changes nothing.
enum OpenMode : int32_t {
    ModeRead = 1,
    ModeWrite = 2,
    ModeAppend = 4,
    ModeBinary = 8,
};

class FileInterface : public OutputInterface, public InputStreamableInterface {
public:
    // A null path is stored as "".
    FileInterface(const char* path, int32_t mode);
    ~FileInterface() override = default;

    int64_t Write(const char* data, uint64_t length) override = 0;
    // The write of (data, length) with the text's length; -1 for null.
    int64_t Write(const char* text) override;
    // A non-null path replaces the stored one.
    virtual void SetPath(const char* path);
    // The stored path is not empty and names a file that opens for reading.
    virtual bool Exists();
    virtual std::string GetPath() const;
    virtual bool IsOpen() = 0;
    virtual bool Open(const char* path, int32_t mode) = 0;
    virtual bool Reopen(int32_t mode) = 0;
    virtual bool Close() = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual void Rewind() = 0;
    virtual int32_t Size() = 0;
    virtual bool IsReadable();
    virtual bool IsWritable();

    std::string ReadAll() override = 0;
    using InputStreamableInterface::Read;

    // Printing writes the text to the file.
    int32_t Print(const char* text) override;
    using OutputInterface::Print;

    int32_t GetMode() const { return mode_; }

protected:
    std::string path_;
    int32_t mode_;
};

class FileHandler : public FileInterface {
public:
    // Never opens the file.
    FileHandler(const char* path, int32_t mode);
    // Closes the stream when one is open.
    ~FileHandler() override;
    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    // Every operation below except GetFile first checks that the file is
    // usable (IsOpen): its path exists and a stream is open.
    int64_t Write(const char* data, uint64_t length) override;
    // The text as one item: its full length, or 0 (on failure, or when empty).
    int64_t Write(const char* text) override;
    bool IsOpen() override;
    // False when already open or when the mode has no read, write or append
    // bit. A mode of -1 keeps the stored mode; a null path the stored path.
    bool Open(const char* path, int32_t mode) override;
    bool Reopen(int32_t mode) override;
    // True only when a usable stream was closed without error.
    bool Close() override;
    int32_t Tell() override;
    // Origin 0 from the current position, 1 from the beginning, 2 from the
    // end; a negative offset or another origin gives -1 without moving.
    int32_t Seek(int32_t offset, int32_t origin) override;
    void Rewind() override;
    int32_t Size() override;
    virtual FILE* GetFile() const { return file_; }

    // A null buffer raises IOBase::InvalidNullBufferException.
    int64_t Read(char* buffer, uint64_t length) override;
    // Everything from the current position to the end.
    std::string ReadAll() override;

    // "a+", "a", "w+", "r", "w" or "" for the stored mode, "b" added for
    // the binary bit.
    std::string GetModeString() const;

private:
    FILE* file_;
    int32_t closed_;
};

class Directory : public VelaComponent::NonCopyable {
public:
    explicit Directory(const std::string& folder);
    ~Directory() override;

    // Starts a search for every entry of the folder.
    virtual void Open();
    virtual void Close();
    // The next entry's name: every entry the system reports, "." and ".."
    // included where it reports them. False (and "") when there is no more.
    virtual bool Next(std::string& name);

    // Close, then Open.
    void Reset();
    std::string GetPath() const { return folder_; }

private:
    std::string folder_;
    HANDLE search_;
    bool started_;
    WIN32_FIND_DATAW data_;
};

// The path opens for reading (false for an empty path).
bool FileExists(const std::string& path);
// Deletes an existing file; false when it does not exist or stays.
bool RemoveFile(const std::string& path);
// Every "/" turned into "\".
std::string ToNativePath(const std::string& path);
// count parts (const char*, null counts as empty) joined by "\"; "\" when
// count <= 0.
std::string JoinPath(int count, ...);
// The parts separated by one "\" each; nothing is trimmed.
std::string JoinPathList(const std::vector<std::string>& parts);
// The last name of the path, cut before the last occurrence of suffix when
// suffix is not empty and occurs in it.
std::string GetBaseName(const std::string& path, const std::string& suffix);

} // namespace FileManager
