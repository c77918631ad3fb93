// Code-page conversions. The ANSI code page (CP_ACP) of this layer is fixed
// to Windows-1252 (Western European), the usual page of an English or
// Western European installation; CP_UTF8 is UTF-8. Other pages are refused
// with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <cstddef>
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
// Decodes UTF-8, handing each UTF-16 unit to put; a bad sequence becomes
// U+FFFD. True when the text held a bad sequence.
template <typename Put>
bool DecodeUtf8(std::string_view text, Put&& put)
{
    bool invalid = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t need = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            put(static_cast<char16_t>(b0));
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            need = 1;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            need = 2;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            need = 3;
            min = 0x10000;
        } else {
            put(static_cast<char16_t>(0xFFFD));
            invalid = true;
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need && i + j < text.size(); ++j) {
            const auto b = static_cast<unsigned char>(text[i + j]);
            if ((b & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            put(static_cast<char16_t>(0xFFFD));
            invalid = true;
            i += j; // skip the lead byte and the continuation bytes seen
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
        i += need + 1;
    }
    return invalid;
}

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends the UTF-8 form of the text (as Utf16ToUtf8 gives it) to out.
void AppendUtf8(std::u16string_view text, std::string& out);
std::u16string AnsiToUtf16(std::string_view text);
// The same into a text the caller holds, reusing its room.
void AnsiToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToAnsi(std::u16string_view text);

// Length of a NUL-terminated UTF-16 text.
std::size_t WideLength(LPCWSTR text);

} // namespace platform
