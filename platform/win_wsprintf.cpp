/*
 * Formats printf-style through vsnprintf into at most 1024 bytes, returning the characters kept:
 * an untruncated length of 1500 reports 1023, and errors give 0.
 */
#include "platform/win_wsprintf.h"

#include <cstdarg>
#include <cstdio>

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    if (buffer == nullptr || format == nullptr) return 0;
    constexpr int kLimit = 1024;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, kLimit, format, arguments);
    va_end(arguments);
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return written < kLimit ? written : kLimit - 1;
}
