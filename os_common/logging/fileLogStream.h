// The locked log stream that writes a log file. Until a file is set it only
// keeps its text; a file that is lost (deleted, or no longer writable) is
// reopened by its path at the next write and given the whole kept text.
#pragma once

#include "os_common/file/fileHandler.h"
#include "os_common/logging/safeLogStream.h"
#include "os_common/threads/nonCopyable.h"

#include <cstring>
#include <string>

template <typename File, typename Mutex>
class FileLogStream : public SafeLogStreamBase<Mutex>, public VelaComponent::NonCopyable {
public:
    VELA_EXCEPTION_CLASS(FailedOpenException, LogStreamBase::LogStreamException, "Failed to open stream");
    VELA_WRAPPED_EXCEPTION_CLASS(FailedSetFileException, LogStreamBase::LogStreamException);
    VELA_WRAPPED_EXCEPTION_CLASS(FailedAccessException, LogStreamBase::LogStreamException);

    // No file yet.
    FileLogStream() : file_("", FileManager::ModeRead) { OpenFile("", false); }
    ~FileLogStream() override = default;

    // Formats, keeps, and writes to the file; a failed file write reopens
    // the file (append when it still exists, else create) and writes the
    // whole kept text. Failures arrive as LogStreamBase::FailedWriteException.
    int64_t WriteText(const char* text) override
    {
        return this->template Locked<LogStreamBase::FailedWriteException>([&]() -> int64_t {
            if (text == nullptr) {
                return -1;
            }
            const std::string formatted = this->FormatLine(text);
            this->AppendText(formatted.c_str());
            const std::string path = file_.GetPath();
            if (!path.empty() && !WriteToFile(formatted.c_str())) {
                OpenFile(path.c_str(), false);
                if (!WriteToFile(LogStreamBase::GetText().c_str())) {
                    VELA_THROW_DETAIL(LogStreamBase::FailedWriteException,
                                      "File no longer exists or is not writable");
                }
            }
            return static_cast<int64_t>(std::strlen(text));
        });
    }

    // Not locked: runs under the stream's mutex or in the constructor.
    // Closes the current file; with a path opens it (append when it exists
    // and overwrite is false, else created empty) and returns true, or
    // raises FailedOpenException. Without a path the stream has no file and
    // the result is false.
    virtual bool OpenFile(const char* path, bool overwrite)
    {
        file_.Close();
        if (path != nullptr && *path != '\0') {
            const int32_t mode =
                (!overwrite && FileManager::FileExists(path)) ? FileManager::ModeAppend : (FileManager::ModeWrite | 32);
            if (file_.Open(path, mode) && file_.IsOpen()) {
                return true;
            }
            VELA_THROW_DETAIL(FailedOpenException,
                              "stream at <" << path << "> (" << static_cast<unsigned long>(std::strlen(path)) << ")");
        }
        file_.Open("", -1);
        return file_.Close();
    }

    // A null path reopens the current one. Failures arrive as
    // FailedSetFileException.
    virtual void SetFile(const char* path, bool overwrite)
    {
        this->template Locked<FailedSetFileException>([&] {
            const std::string chosen = path != nullptr ? std::string(path) : file_.GetPath();
            OpenFile(chosen.c_str(), overwrite);
        });
    }

    // The file's path; empty without a file.
    std::string GetFilePath()
    {
        return this->template Locked<FailedAccessException>([&] { return file_.GetPath(); });
    }

    // The file is open, exists, and took the whole text.
    bool WriteToFile(const char* text)
    {
        return file_.IsOpen() && file_.Exists() &&
               file_.Write(text) == static_cast<int64_t>(std::strlen(text));
    }

private:
    File file_;
};
