/*
 * Locale-independent ASCII string helpers: splitting and joining, replacing, trimming, case
 * changes, prefix and suffix tests, narrow and wide conversion, and number parsing and printing.
 * Parsing returns 0 on failure instead of throwing, so callers cannot tell failure apart from a
 * real zero.
 */
#include "os_common/generic/stringHelpers.h"

#include <charconv>
#include <cstdint>
#include <sstream>

bool IsSpace(char c)
{
    // Space plus the range tab through carriage return, which covers tab, newline, vertical tab,
    // form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

namespace {

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The decimal text of an integer, as a stream writes it.
template <typename T>
std::string Render(T value)
{
    char text[24];
    // 24 characters are enough for any 64-bit integer with its sign, so the call cannot run out of
    // room.
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, end.ptr);
}

} // namespace

std::vector<std::string> Split(const std::string& text, const std::string& delimiters, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::string::size_type position = 0;
    while (true) {
        // With no delimiters, the whole non-empty text comes back as one piece, and empty text
        // gives no pieces.
        const auto found = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, position);
        if (found == std::string::npos) {
            if (position < text.size()) {
                pieces.push_back(text.substr(position));
            }
            return pieces;
        }
        // Example: "a,,b," split on "," with keepEmpty gives "a", "", "b", "". Without keepEmpty
        // it gives "a", "b", because empty pieces between delimiters are skipped.
        if (keepEmpty || found > position) {
            pieces.push_back(text.substr(position, found - position));
        }
        position = found + 1;
        // A trailing delimiter adds a final empty piece, but only when keepEmpty is set.
        if (position == text.size() && keepEmpty) {
            pieces.emplace_back();
            return pieces;
        }
    }
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += parts[i];
    }
    return result;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return text;
    }
    // Built afresh piece by piece: editing the text in place would move its
    // tail at every match.
    std::string result;
    std::string::size_type start = 0;
    std::string::size_type position = text.find(from);
    if (position == std::string::npos) {
        return text;
    }
    result.reserve(text.size());
    while (position != std::string::npos) {
        result.append(text, start, position - start);
        result += to;
        start = position + from.size();
        position = text.find(from, start);
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string TrimLeft(std::string text)
{
    std::string::size_type first = 0;
    while (first < text.size() && IsSpace(text[first])) {
        ++first;
    }
    text.erase(0, first);
    return text;
}

std::string TrimRight(std::string text)
{
    std::string::size_type end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) {
        --end;
    }
    text.erase(end);
    return text;
}

std::string Trim(std::string text)
{
    return TrimLeft(TrimRight(std::move(text)));
}

std::string ToUpper(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        c = AsciiUpper(c);
    }
    return result;
}

bool StringContains(const std::string& text, const std::string& sub, bool caseSensitive)
{
    if (caseSensitive) {
        return text.find(sub) != std::string::npos;
    }
    return ToUpper(text).find(ToUpper(sub)) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive)
{
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (caseSensitive) {
            if (text[i] != prefix[i]) {
                return false;
            }
        } else if (text[i] != AsciiLower(prefix[i]) && text[i] != AsciiUpper(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& suffix, bool caseSensitive)
{
    // Both strings are reversed, so a suffix test becomes a prefix test on the copies.
    return StartsWith(std::string(text.rbegin(), text.rend()), std::string(suffix.rbegin(), suffix.rend()),
                      caseSensitive);
}

std::string ToNarrowString(const std::basic_string<WCHAR>& text)
{
    std::string result;
    result.reserve(text.size());
    for (WCHAR c : text) {
        // Only the low byte of each wide character is kept, so characters above 0xFF lose their
        // high bits.
        result.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    }
    return result;
}

std::basic_string<WCHAR> ToWideString(const std::string& text)
{
    std::basic_string<WCHAR> result;
    result.reserve(text.size());
    for (char c : text) {
        // The char goes through signed char, so bytes above 0x7F become negative and are
        // sign-extended into the wide character instead of zero-extended.
        result.push_back(static_cast<WCHAR>(static_cast<int16_t>(static_cast<signed char>(c))));
    }
    return result;
}

unsigned StringToUnsigned(const std::string& text)
{
    std::istringstream in(text);
    unsigned value = 0;
    // Stream extraction stops at the first character that is not a digit, so "12abc" gives 12 and
    // "abc" gives 0.
    if (!(in >> value)) {
        return 0;
    }
    return value;
}

int StringToInt(const std::string& text, int base)
{
    std::istringstream in(text);
    // Only base 16 changes the parse; every other base value reads decimal.
    if (base == 16) {
        in >> std::hex;
    }
    int value = 0;
    if (!(in >> value)) {
        return 0;
    }
    return value;
}

std::string ToString(int value)
{
    return Render(value);
}

std::string ToString(unsigned value)
{
    return Render(value);
}

std::string ToString(unsigned long long value)
{
    return Render(value);
}

// The value is widened to long long, which always matches Render's 24-character buffer.
std::string ToString(long value)
{
    return Render(static_cast<long long>(value));
}

std::string ToString(unsigned long value)
{
    return Render(static_cast<unsigned long long>(value));
}
