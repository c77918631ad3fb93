// printf-style printing for anything that can print a C string.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

class PrintInterface {
public:
    virtual ~PrintInterface() = default;

    // 0 for null data or a negative length; otherwise prints the bytes as a
    // C string (so the text ends at its first zero byte).
    virtual int32_t Print(const char* data, int32_t length);
    virtual int32_t Print(const char* text) = 0;
    // Formats through a 1024-byte buffer (doubled on the heap until the text
    // fits) and prints the result once. -1 for a null format or when the
    // formatting fails. The argument list is copied, never consumed.
    virtual int32_t VPrintf(const char* format, va_list arguments);
    // -1 for a null format; otherwise VPrintf.
    virtual int32_t Printf(const char* format, ...);

    int32_t Print(const std::string& text);
};
