#include "os_common/logging/logStream.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/timing/commonTime.h"

#include <cstring>

int64_t LogStreamBase::Write(const char* data, uint64_t length)
{
    if (data == nullptr) {
        VELA_THROW(IOBase::InvalidNullBufferException);
    }
    const std::string text(data, static_cast<std::size_t>(length));
    return WriteText(text.c_str());
}

int64_t LogStreamBase::Write(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    // Already terminated: no copy to make it so.
    return WriteText(text);
}

void LogStreamBase::AppendText(const char* text)
{
    if (text != nullptr) {
        text_ += text;
    }
}

std::string LogStreamBase::GetText()
{
    return text_;
}

int64_t LogStreamBase::WriteText(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    AppendText(FormatLine(text).c_str());
    return static_cast<int64_t>(std::strlen(text));
}

std::string LogStreamBase::MakeTimePrefix()
{
    return "[ " + CommonTime().ToString() + " ] ";
}

std::string LogStreamBase::FormatLine(const std::string& text)
{
    // One pass over the text: CR LF and LF both end a line and are written
    // as CR LF; with time stamps every line after a line end within the
    // text starts with the prefix, and so does the first when the kept text
    // ends a line.
    if (text.empty()) {
        return std::string();
    }
    const bool stamped = GetTimeStamps();
    const std::string prefix = stamped ? MakeTimePrefix() : std::string();
    // The last line end of the text, once CR LF counts as LF.
    const std::size_t last = text.back() == '\n' ? text.size() - 1 : std::string::npos;
    std::string line;
    line.reserve(text.size() + text.size() / 16 + prefix.size() + 2);
    if (stamped && (text_.empty() || text_.back() == '\n')) {
        line += prefix;
    }
    std::size_t start = 0;
    for (std::size_t position = text.find('\n'); position != std::string::npos;
         position = text.find('\n', start)) {
        const std::size_t end = position > start && text[position - 1] == '\r' ? position - 1 : position;
        line.append(text, start, end - start);
        line += "\r\n";
        start = position + 1;
        if (stamped && position != last) {
            line += prefix;
        }
    }
    line.append(text, start, std::string::npos);
    return line;
}

int32_t LogStreamBase::Print(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(Write(text));
}

OutputLogStream::OutputLogStream(std::ostream* out) : out_(out)
{
}

int64_t OutputLogStream::WriteText(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    if (out_ == nullptr) {
        VELA_THROW(OutputLogStream::FailedWriteException);
    }
    *out_ << text;
    if (out_->fail() || out_->bad()) {
        VELA_THROW(OutputLogStream::FailedWriteException);
    }
    return static_cast<int64_t>(std::strlen(text));
}
