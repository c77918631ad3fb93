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
    return Write(text, std::strlen(text));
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
    std::string line = ReplaceAll(text, "\r\n", "\n");
    if (GetTimeStamps() && !line.empty()) {
        const std::string prefix = MakeTimePrefix();
        if (line.back() != '\n') {
            line = ReplaceAll(line, "\n", "\n" + prefix);
        } else if (line.size() > 1) {
            line.pop_back();
            line = ReplaceAll(line, "\n", "\n" + prefix);
            line += "\n";
        }
        if (text_.empty() || text_.back() == '\n') {
            line = prefix + line;
        }
    }
    return ReplaceAll(line, "\n", "\r\n");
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
