// Log streams: each written text is formatted into lines (CR LF line ends,
// optionally a time prefix before every line), kept, and handed to the
// stream's output.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/logging/ioInterfaces.h"
#include "os_common/threads/nonCopyable.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

class LogStreamBase : public OutputInterface {
public:
    // Base of the log-stream failures; never raised itself.
    class LogStreamException : public RuntimeExceptionBase {
    public:
        LogStreamException(const std::string& message, std::string file, int line)
            : RuntimeExceptionBase(message, std::move(file), line)
        {
        }
        explicit LogStreamException(const std::exception& wrapped) : RuntimeExceptionBase(wrapped) {}
        LogStreamException(const LogStreamException& other) = default;
        LogStreamException& operator=(const LogStreamException& other) = default;
    };
    VELA_WRAPPING_EXCEPTION_CLASS(FailedWriteException, LogStreamException, "Failed to write to stream");

    LogStreamBase() = default;
    ~LogStreamBase() override = default;

    // WriteText of the data as a text (null data raises
    // IOBase::InvalidNullBufferException).
    int64_t Write(const char* data, uint64_t length) override;
    // -1 for a null text.
    int64_t Write(const char* text) override;
    // Appends to the kept text (a null text adds nothing).
    virtual void AppendText(const char* text);
    // A copy of everything written so far, formatted.
    virtual std::string GetText();
    // Emits one text; returns its length.
    virtual int64_t WriteText(const char* text);
    // CR LF line ends, and with time stamps on one time prefix before each
    // line (a text written in pieces gets one prefix per line).
    virtual std::string FormatLine(const std::string& text);

    // -1 for a null text; otherwise Write.
    int32_t Print(const char* text) override;
    using OutputInterface::Print;

    // "[ " + the current CommonTime + " ] ".
    static std::string MakeTimePrefix();

    void SetTimeStamps(bool on) { timeStamps_.store(on); }
    bool GetTimeStamps() const { return timeStamps_.load(); }

protected:
    std::string text_;
    std::atomic<bool> timeStamps_{false};
};

// Writes each text unchanged into a standard output stream (no formatting,
// nothing kept). Not locked: its users serialise it.
class OutputLogStream : public LogStreamBase, public VelaComponent::NonCopyable {
public:
    VELA_EXCEPTION_CLASS(FailedWriteException, RuntimeExceptionBase, "Failed to write data to terminal stream");

    // The stream is not owned.
    explicit OutputLogStream(std::ostream* out);
    int64_t WriteText(const char* text) override;

private:
    std::ostream* out_;
};
