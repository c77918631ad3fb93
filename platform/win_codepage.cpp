/*
 * Implements the Win32 code-page calls and the layer's own string conversions for exactly two
 * encodings: Windows-1252, which CP_ACP, CP_THREAD_ACP and 1252 all select, and UTF-8. Each
 * encoder and decoder hands its units to a callback, so one routine can run twice over the same
 * input: first with a callback that only counts, then with one that writes. For the Win32 entry
 * points, Deliver sits between those two passes. It returns the count when the destination size is
 * 0, and it refuses with ERROR_INSUFFICIENT_BUFFER, writing nothing, when the text does not fit.
 */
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

// Bytes 0x00..0x7F and 0xA0..0xFF are returned unchanged as the unit. Only 0x80..0x9F go through
// the table, e.g. 0x80 gives kHigh1252[0] = U+20AC.
char16_t AnsiToUnit(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        // The range check above keeps the index within 0..31, the table's 32 entries.
        return kHigh1252[byte - 0x80];
    }
    return byte;
}

// -1 when the unit has no Windows-1252 byte.
int UnitToAnsi(char32_t unit)
{
    // This is the inverse of AnsiToUnit. A unit below 0x80 or in 0xA0..0xFF is its own byte, so
    // U+00E9 gives 0xE9.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<int>(unit);
    }
    // Any other unit is a linear search of the 32-entry table, e.g. U+2026 is found at index 5 and
    // gives 0x85. The C1 controls stored for unassigned bytes round-trip to the same byte, and
    // surrogates never match.
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == unit) {
            return 0x80 + i;
        }
    }
    return -1;
}

// Encodes UTF-16 as UTF-8, handing each byte to put; unpaired surrogates
// become U+FFFD and set *invalid.
template <typename Put>
void EncodeUtf8(std::u16string_view text, bool* invalid, Put&& put)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is one code point, e.g. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low surrogate already consumed by the pair.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // This branch catches a low surrogate with no high one before it, or a high surrogate
            // at the end or not followed by a low one.
            cp = 0xFFFD;
            *invalid = true;
        }
        // The byte count follows the code point: 1 below 0x80, 2 below 0x800, 3 below 0x10000,
        // else 4. For example, U+20AC gives E2 82 AC.
        if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            put(static_cast<char>(0xC0 | (cp >> 6)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<char>(0xE0 | (cp >> 12)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (cp >> 18)));
            put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

// Encodes UTF-16 as Windows-1252, handing each byte to put; a character
// without a byte becomes the fallback and sets *usedDefault.
template <typename Put>
void EncodeAnsi(std::u16string_view text, char fallback, bool* usedDefault, Put&& put)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each UTF-16 unit is looked up on its own, so every unit with a byte yields exactly one
        // byte.
        const int byte = UnitToAnsi(text[i]);
        if (byte < 0) {
            put(fallback);
            *usedDefault = true;
            // A surrogate pair is one character: one default byte.
            if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                // The low surrogate is skipped, so a pair yields one fallback byte. A lone
                // surrogate also yields one.
                ++i;
            }
        } else {
            put(static_cast<char>(byte));
        }
    }
}

bool IsAnsiPage(UINT codePage)
{
    // CP_OEMCP is not among these pages, so the Win32 calls reject it with
    // ERROR_INVALID_PARAMETER.
    return codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_WINDOWS_1252;
}

bool ValidArguments(const void* source, int sourceLength, const void* destination, int destinationSize)
{
    // The source must be non-null, with a length of -1 or above 0. The destination may be null
    // only when its size is 0, and a negative size is refused.
    return source != nullptr && sourceLength != 0 && sourceLength >= -1 && destinationSize >= 0 &&
           (destination != nullptr || destinationSize == 0);
}

// Hands out a converted text of `size` units, which write(put) produces
// unit by unit; a destination size of 0 asks for the size.
template <typename Char, typename Write>
int Deliver(std::size_t size, Write&& write, Char* destination, int destinationSize)
{
    // A size of 0 only asks for the size, so no unit is produced.
    if (destinationSize == 0) {
        return static_cast<int>(size);
    }
    // The check is all or nothing, so a buffer that is too small receives no partial text.
    if (size > static_cast<std::size_t>(destinationSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    Char* out = destination;
    // The write pass must produce exactly size units. Callers ensure this by running the same
    // encoder over the same input that gave size.
    write([&out](Char unit) { *out++ = unit; });
    return static_cast<int>(size);
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    // A UTF-8 text has at least as many bytes as its UTF-16 form has units.
    std::u16string out;
    out.reserve(text.size());
    // The flag DecodeUtf8 returns is ignored here, so bad sequences simply arrive as U+FFFD.
    DecodeUtf8(text, [&out](char16_t unit) { out.push_back(unit); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    // ASCII (paths, names, most of what the layer converts) is one byte a
    // unit: copied in one pass.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    // When every unit is ASCII, the loop above reached the end, and each unit narrows to one byte.
    if (ascii == text.size()) {
        std::string out(text.size(), '\0');
        for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
        return out;
    }
    bool invalid = false;
    std::size_t size = 0;
    // This is the counting pass. An unpaired surrogate counts 3 bytes, the length of U+FFFD in
    // UTF-8.
    EncodeUtf8(text, &invalid, [&size](char) { ++size; });
    std::string out(size, '\0');
    char* at = out.data();
    // This is the writing pass with the same encoder and input, so it fills exactly the size
    // counted.
    EncodeUtf8(text, &invalid, [&at](char byte) { *at++ = byte; });
    return out;
}

void AppendUtf8(std::u16string_view text, std::string& out)
{
    bool invalid = false;
    // The encoder runs once, appending after whatever out already holds. The invalid flag is
    // discarded.
    EncodeUtf8(text, &invalid, [&out](char byte) { out.push_back(byte); });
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
    // This second pass runs only when some byte is 0x80 or above. It rewrites every unit, but only
    // 0x80..0x9F actually change.
    if (high) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            out[i] = AnsiToUnit(static_cast<unsigned char>(text[i]));
        }
    }
}

std::string Utf16ToAnsi(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool used = false;
    // Each unit gives at most one byte, so the reserve above covers the whole output. Characters
    // with no byte become '?', and the used flag is dropped.
    EncodeAnsi(text, '?', &used, [&out](char byte) { out.push_back(byte); });
    return out;
}

std::size_t WideLength(LPCWSTR text)
{
    std::size_t n = 0;
    // The text must be non-null and NUL-terminated. The count excludes the NUL.
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace platform

using namespace platform;

UINT GetACP()
{
    // This always reports 1252, the page IsAnsiPage treats as CP_ACP.
    return CP_WINDOWS_1252;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationSize)
{
    if (!ValidArguments(source, sourceLength, destination, destinationSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 counts the NUL, so the result includes the terminator. For example, "ab"
    // gives length 3 and 3 units.
    const std::size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::string_view input(source, length);
    if (IsAnsiPage(codePage)) {
        // Only MB_PRECOMPOSED and MB_ERR_INVALID_CHARS are accepted here. Every byte maps to a
        // unit, so the error flag never triggers.
        if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // One unit per byte.
        const auto write = [input](auto&& put) {
            for (const char c : input) put(AnsiToUnit(static_cast<unsigned char>(c)));
        };
        return Deliver(input.size(), write, destination, destinationSize);
    }
    if (codePage == CP_UTF8) {
        if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        std::size_t size = 0;
        // The counting pass also reports bad sequences, so MB_ERR_INVALID_CHARS fails before
        // anything is written.
        const bool invalid = DecodeUtf8(input, [&size](char16_t) { ++size; });
        if (invalid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        const auto write = [input](auto&& put) { DecodeUtf8(input, put); };
        return Deliver(size, write, destination, destinationSize);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationSize, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!ValidArguments(source, sourceLength, destination, destinationSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 again includes the NUL unit, which encodes to one 0 byte in either page.
    const std::size_t length = sourceLength == -1 ? WideLength(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::u16string_view input(source, length);
    if (IsAnsiPage(codePage)) {
        if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // Only the first byte of defaultChar is used.
        const char fallback = defaultChar != nullptr ? *defaultChar : '?';
        bool used = false;
        std::size_t size = 0;
        EncodeAnsi(input, fallback, &used, [&size](char) { ++size; });
        // usedDefaultChar is set by the counting pass. It is reported even for a size query or
        // when the buffer then proves too small.
        if (usedDefaultChar != nullptr) {
            *usedDefaultChar = used ? TRUE : FALSE;
        }
        const auto write = [input, fallback](auto&& put) {
            bool ignored = false;
            // The writing pass yields the same fallback bytes, so its flag adds nothing and is
            // ignored.
            EncodeAnsi(input, fallback, &ignored, put);
        };
        return Deliver(size, write, destination, destinationSize);
    }
    if (codePage == CP_UTF8) {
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
        std::size_t size = 0;
        // Unpaired surrogates are counted as U+FFFD and also flagged. The flag only matters when
        // WC_ERR_INVALID_CHARS is set.
        EncodeUtf8(input, &invalid, [&size](char) { ++size; });
        if (invalid && (flags & WC_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        const auto write = [input](auto&& put) {
            bool ignored = false;
            EncodeUtf8(input, &ignored, put);
        };
        return Deliver(size, write, destination, destinationSize);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}
