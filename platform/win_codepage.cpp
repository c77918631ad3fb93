#include "platform/win_codepage.h"

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to the C1
// control of the same value, as Windows does.
const char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiToUnit(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHigh1252[byte - 0x80];
    }
    return byte;
}

// -1 when the unit has no Windows-1252 byte.
int UnitToAnsi(char32_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<int>(unit);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == unit) {
            return 0x80 + i;
        }
    }
    return -1;
}

// Decodes UTF-8; bad sequences become U+FFFD and set *invalid.
std::u16string DecodeUtf8(std::string_view text, bool* invalid)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t need = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            out.push_back(b0);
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
            out.push_back(0xFFFD);
            *invalid = true;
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
            out.push_back(0xFFFD);
            *invalid = true;
            i += j; // skip the lead byte and the continuation bytes seen
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += need + 1;
    }
    return out;
}

// Encodes UTF-16; unpaired surrogates become U+FFFD and set *invalid.
std::string EncodeUtf8(std::u16string_view text, bool* invalid)
{
    // The leading ASCII part (device paths are all of it) is written in one
    // pass, unit for byte.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) {
        ++ascii;
    }
    std::string out(ascii, '\0');
    for (std::size_t i = 0; i < ascii; ++i) {
        out[i] = static_cast<char>(text[i]);
    }
    if (ascii == text.size()) {
        return out;
    }
    out.reserve(ascii + 3 * (text.size() - ascii));
    for (std::size_t i = ascii; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
            *invalid = true;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string EncodeAnsi(std::u16string_view text, char fallback, bool* usedDefault)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = UnitToAnsi(text[i]);
        if (byte < 0) {
            out.push_back(fallback);
            *usedDefault = true;
            // A surrogate pair is one character: one default byte.
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                ++i;
            }
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

bool IsAnsiPage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_WINDOWS_1252;
}

bool ValidArguments(const void* source, int sourceLength, const void* destination, int destinationSize)
{
    return source != nullptr && sourceLength != 0 && sourceLength >= -1 && destinationSize >= 0 &&
           (destination != nullptr || destinationSize == 0);
}

// Copies a converted text out; a destination size of 0 asks for the size.
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* destination, int destinationSize)
{
    if (destinationSize == 0) {
        return static_cast<int>(converted.size());
    }
    if (converted.size() > static_cast<std::size_t>(destinationSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(destination, converted.data(), converted.size() * sizeof(Char));
    return static_cast<int>(converted.size());
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    bool invalid = false;
    return DecodeUtf8(text, &invalid);
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    bool invalid = false;
    return EncodeUtf8(text, &invalid);
}

std::u16string AnsiToUtf16(std::string_view text)
{
    std::u16string out;
    AnsiToUtf16(text, out);
    return out;
}

void AnsiToUtf16(std::string_view text, std::u16string& out)
{
    // One unit per byte: ASCII widened as it stands (device paths are all
    // of it), the bytes of the high half through their table.
    out.resize(text.size());
    char16_t* unit = out.data();
    bool high = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        high |= byte >= 0x80;
        *unit++ = byte;
    }
    if (high) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            out[i] = AnsiToUnit(static_cast<unsigned char>(text[i]));
        }
    }
}

std::string Utf16ToAnsi(std::u16string_view text)
{
    bool used = false;
    return EncodeAnsi(text, '?', &used);
}

std::size_t WideLength(LPCWSTR text)
{
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace platform

using namespace platform;

UINT GetACP()
{
    return CP_WINDOWS_1252;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationSize)
{
    if (!ValidArguments(source, sourceLength, destination, destinationSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::string_view input(source, length);
    std::u16string wide;
    if (IsAnsiPage(codePage)) {
        if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        wide = AnsiToUtf16(input);
    } else if (codePage == CP_UTF8) {
        if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        bool invalid = false;
        wide = DecodeUtf8(input, &invalid);
        if (invalid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(wide, destination, destinationSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationSize, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!ValidArguments(source, sourceLength, destination, destinationSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = sourceLength == -1 ? WideLength(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::u16string_view input(source, length);
    std::string bytes;
    if (IsAnsiPage(codePage)) {
        if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        bool used = false;
        bytes = EncodeAnsi(input, defaultChar != nullptr ? *defaultChar : '?', &used);
        if (usedDefaultChar != nullptr) {
            *usedDefaultChar = used ? TRUE : FALSE;
        }
    } else if (codePage == CP_UTF8) {
        // UTF-8 has no default character.
        if (defaultChar != nullptr || usedDefaultChar != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if ((flags & ~WC_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        bool invalid = false;
        bytes = EncodeUtf8(input, &invalid);
        if (invalid && (flags & WC_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(bytes, destination, destinationSize);
}
