/*
 * Holds an exception's message, location, appended detail, status code and number format, and
 * keeps rendered text in cached_ so what() can return a pointer without building anything.
 * Constructors and assignment render cached_ without the location, while every detail builder goes
 * through Append, which renders it with the location via ToString. When a string operation throws
 * while text is being built, the stage reached is logged to stderr and the exception is rethrown;
 * Append swallows it.
 */
#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <cstdio>
#include <sstream>
#include <utility>

RuntimeExceptionBase::RuntimeExceptionBase(const std::string& message, std::string file, int line)
    : message_(message), file_(std::move(file)), line_(line), code_(0), format_(std::ios_base::dec)
{
    // Until a detail is appended, what() is just the message, since no location is rendered here.
    cached_ = Format(false);
}

RuntimeExceptionBase::RuntimeExceptionBase(const RuntimeExceptionBase& other)
    : PrintableInterface(other), std::exception(other), message_(other.message_), file_(other.file_),
      line_(other.line_), detail_(other.detail_), code_(other.code_), format_(other.format_)
{
    cached_ = Format(false);
}

// A wrapped exception has no file and line -1, so GetLocation is empty and ToString equals the
// wrapped what() text.
RuntimeExceptionBase::RuntimeExceptionBase(const std::exception& wrapped)
    : message_(wrapped.what()), line_(-1), code_(0), format_(std::ios_base::dec)
{
    cached_ = Format(false);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator=(const RuntimeExceptionBase& other)
{
    if (this != &other) {
        message_ = other.message_;
        file_ = other.file_;
        line_ = other.line_;
        detail_ = other.detail_;
        code_ = other.code_;
        format_ = other.format_;
        // cached_ is rebuilt rather than copied, so the target's what() lacks the location even
        // when the source's showed it.
        cached_ = Format(false);
    }
    return *this;
}

std::string RuntimeExceptionBase::ToString() const
{
    return Format(true);
}

std::string RuntimeExceptionBase::GetMessageText() const
{
    return Format(false);
}

std::string RuntimeExceptionBase::GetLocation() const
{
    // step records the last stage reached, so the stderr line points at where a throwing string
    // operation stopped.
    int step = __LINE__;
    try {
        std::string location;
        step = __LINE__;
        if (!file_.empty()) {
            location += file_;
            location += ":";
        }
        step = __LINE__;
        if (line_ >= 0) {
            location += std::to_string(line_);
        }
        return location;
    } catch (...) {
        std::fprintf(stderr, "%s:%d: error: unexpected exception building message\n", __FILE__, step);
        throw;
    }
}

std::string RuntimeExceptionBase::Format(bool withLocation) const
{
    int step = __LINE__;
    try {
        std::string text;
        if (withLocation) {
            step = __LINE__;
            const std::string location = GetLocation();
            if (!location.empty()) {
                text += location;
                text += ": ";
            }
        }
        step = __LINE__;
        text += message_;
        step = __LINE__;
        if (!detail_.empty()) {
            text += "\n\t";
            text += detail_;
        }
        return text;
    } catch (...) {
        std::fprintf(stderr, "%s:%d: error: unexpected exception building message\n", __FILE__, step);
        throw;
    }
}

const char* RuntimeExceptionBase::what() const noexcept
{
    // The pointer stays valid only until the next detail, assignment or destruction replaces
    // cached_.
    return cached_.c_str();
}

template <typename T>
RuntimeExceptionBase& RuntimeExceptionBase::Append(const T& value)
{
    try {
        std::ostringstream stream;
        // Flags set by an earlier manipulator apply here, so << std::hex << 255 appends "ff".
        stream.flags(format_);
        stream << value;
        detail_ += stream.str();
        // From the first detail on, what() carries the location, e.g. "x.cpp:12: Open
        // failed\n\tcode 5".
        cached_ = ToString();
    } catch (...) {
        // A detail that cannot be rendered is dropped.
    }
    return *this;
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(const char* text)
{
    // A null pointer appends nothing instead of reaching the stream.
    return Append(text != nullptr ? text : "");
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(std::string text)
{
    return Append(text);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(int value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(unsigned int value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(long value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(unsigned long value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(long long value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(unsigned long long value)
{
    return Append(value);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(const void* pointer)
{
    return Append(pointer);
}

RuntimeExceptionBase& RuntimeExceptionBase::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    try {
        std::ostringstream stream;
        stream.flags(format_);
        // The manipulator runs on a scratch stream only to compute the new flags; std::hex, for
        // one, replaces the decimal base.
        manipulator(stream);
        format_ = stream.flags();
    } catch (...) {
    }
    return *this;
}
