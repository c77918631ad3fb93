#include "os_common/logging/printInterface.h"

#include <cstdio>
#include <memory>
#include <string>

int32_t PrintInterface::Print(const char* data, int32_t length)
{
    if (data == nullptr || length < 0) {
        return 0;
    }
    const std::string text(data, static_cast<std::size_t>(length));
    return Print(text.c_str());
}

int32_t PrintInterface::Print(const std::string& text)
{
    // Printed as a C string, as Print(data, length) prints it, without a copy.
    return Print(text.c_str());
}

int32_t PrintInterface::Printf(const char* format, ...)
{
    if (format == nullptr) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    int32_t result = 0;
    try {
        result = VPrintf(format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    return result;
}

int32_t PrintInterface::VPrintf(const char* format, va_list arguments)
{
    if (format == nullptr) {
        return -1;
    }
    char stackBuffer[1024] = {};
    if (*format == '\0') {
        return Print(stackBuffer, 0);
    }
    std::size_t size = sizeof(stackBuffer);
    char* buffer = stackBuffer;
    std::unique_ptr<char[]> heapBuffer;
    while (true) {
        va_list copy;
        va_copy(copy, arguments);
        const int needed = std::vsnprintf(buffer, size, format, copy);
        va_end(copy);
        if (needed < 0) {
            // An encoding error: growing the buffer would not help.
            return -1;
        }
        if (static_cast<std::size_t>(needed) < size) {
            // Already ends in a NUL: printed as the C string it is.
            return Print(static_cast<const char*>(buffer));
        }
        // The text's own length: one more pass, not one per doubling.
        size = static_cast<std::size_t>(needed) + 1;
        heapBuffer.reset(new char[size]);
        buffer = heapBuffer.get();
    }
}
