// Byte sinks of the library's diagnostic output.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Common {

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Writes exactly size bytes, no terminator.
    virtual void write(const unsigned char* data, const uint64_t& size) = 0;
    // Writes the characters of the text.
    OutputStream& write(std::string text);
};

// A file opened in binary mode, appended to or truncated. Every write is
// flushed at once; a file that could not be opened ignores writes.
class OutputStreamToFile : public OutputStream {
public:
    OutputStreamToFile(const char* path, const bool& append);
    ~OutputStreamToFile() override;
    OutputStreamToFile(const OutputStreamToFile&) = delete;
    OutputStreamToFile& operator=(const OutputStreamToFile&) = delete;

    using OutputStream::write;
    void write(const unsigned char* data, const uint64_t& size) override;
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_;
};

// Collects what is written; used for in-memory output.
class OutputStreamToString : public OutputStream {
public:
    using OutputStream::write;
    void write(const unsigned char* data, const uint64_t& size) override;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

} // namespace Common
