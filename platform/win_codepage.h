// Code-page conversions. The ANSI code page (CP_ACP) of this layer is fixed
// to Windows-1252 (Western European), the usual page of an English or
// Western European installation; CP_UTF8 is UTF-8. Other pages are refused
// with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_WINDOWS_1252 1252
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

UINT GetACP();

// Sizes are in bytes (multi-byte side) and UTF-16 units (wide side); -1 as
// a source length means "up to and including the terminating NUL". A
// destination size of 0 asks for the size needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationSize, LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace platform {

// Conversions used inside the layer. Invalid input becomes U+FFFD (UTF-8)
// or '?' (Windows-1252).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view text);
// The same into a text the caller holds, reusing its room.
void AnsiToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToAnsi(std::u16string_view text);

// Length of a NUL-terminated UTF-16 text.
std::size_t WideLength(LPCWSTR text);

} // namespace platform
