// 16-bit text helpers of the kernel and the C runtime, and the wide printf
// family with the Windows meaning of its conversions: in a wide format %s and
// %c take wide text, %S / %hs / %C / %hc narrow text, %ls / %ws / %lc wide.
// The names are the Windows ones that glibc does not use.
#pragma once

#include "platform/win_types.h"

#include <cstdarg>
#include <cstddef>
#include <string>

typedef int errno_t;

#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

// kernel32 string functions. A null text has length 0; the copies stop at
// the terminator of the source.
int lstrlenW(LPCWSTR text);
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source);
// Copies at most maxChars - 1 characters and always terminates (maxChars > 0).
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxChars);
LPWSTR lstrcatW(LPWSTR destination, LPCWSTR source);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// C runtime helpers. Case rules are those of the C locale (A-Z / a-z).
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
// Lower/upper-cases in place; the text must be terminated within size.
errno_t _wcslwr_s(WCHAR* text, size_t size);
errno_t _wcsupr_s(WCHAR* text, size_t size);
// Bounded copies: fail (destination emptied) when the result does not fit,
// except with count _TRUNCATE, which cuts and returns STRUNCATE.
errno_t wcscpy_s(WCHAR* destination, size_t size, const WCHAR* source);
errno_t wcsncpy_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count);
errno_t wcscat_s(WCHAR* destination, size_t size, const WCHAR* source);
errno_t wcsncat_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count);
// Length of a text that may lack its terminator within size characters.
size_t wcsnlen_s(const WCHAR* text, size_t size);
// Decimal reading as atoi does: leading white space, a sign, digits.
int _wtoi(const WCHAR* text);
long _wtol(const WCHAR* text);

// Wide formatting.
// _vsnwprintf: writes at most count characters; terminates when there is
// room; returns the length, or -1 when the text was cut.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
// _vsnwprintf_s: always terminates; count _TRUNCATE cuts to the buffer and
// returns -1; otherwise a result that does not fit empties the buffer and
// returns -1.
int _vsnwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, va_list args);
int _snwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, ...);
// vswprintf_s: the whole result and its terminator must fit, else the buffer
// is emptied and -1 returned.
int vswprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, ...);
// Number of characters the formatted text needs, without the terminator.
int _vscwprintf(const WCHAR* format, va_list args);
int _scwprintf(const WCHAR* format, ...);

namespace platform::text {

// UTF-16 <-> UTF-8 for the layer's own use (invalid sequences become U+FFFD).
std::string ToUtf8(const WCHAR* text);
std::string ToUtf8(const std::basic_string<WCHAR>& text);
std::basic_string<WCHAR> FromUtf8(const std::string& text);
// Case-insensitive (A-Z / a-z) equality of two 8-bit texts.
bool EqualNoCase(const std::string& a, const std::string& b);
std::string UpperAscii(std::string text);

} // namespace platform::text
