/*
 * Converts between numbers, text and hex without locale or exceptions. Decimal parsing skips
 * leading whitespace, takes one sign, reads digits up to the first other character and wraps on
 * overflow instead of failing. The hex helpers read two characters per byte and write uppercase
 * digits. Trimming treats NUL like whitespace.
 */
#include "storage_library/common/stringUtils.h"

#include <cctype>
#include <cstdio>

namespace Common {

namespace {

// Accepts the same six characters as std::isspace in the "C" locale, without depending on the
// current locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Each step is cast back to T, so overflow wraps within T's range: "300" as unsigned char goes 3,
// 30, then 300 mod 256 = 44. Text with no digits gives 0, and parsing stops at the first
// non-digit, so "12ab" gives 12.
template <class T>
T parseDecimal(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    T value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = static_cast<T>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    }
    // A minus sign negates within T's range: "-5" as unsigned char gives 251.
    if (negative) {
        value = static_cast<T>(0u - value);
    }
    return value;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Lowercase letters count the same as uppercase.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= 'A' && upper <= 'F') {
        // 'A' is 65 in ASCII, so subtracting 55 maps A to F onto 10 to 15.
        return upper - 55;
    }
    // -1 marks a non-hex character; callers stop or fail on it.
    return -1;
}

} // namespace

std::string toString(unsigned long long value)
{
    // The loop below yields no digits for zero.
    if (value == 0) {
        return "0";
    }
    std::string digits;
    while (value != 0) {
        // Digits come least significant first and go in at the front: 205 gives "5", then "05",
        // then "205".
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    }
    return digits;
}

std::string toString(unsigned long value)
{
    return toString(static_cast<unsigned long long>(value));
}

std::string toString(unsigned int value)
{
    return toString(static_cast<unsigned long long>(value));
}

std::string toString(unsigned short value)
{
    return toString(static_cast<unsigned long long>(value));
}

std::string toString(int value)
{
    if (value < 0) {
        // The magnitude in 64 bits, so that the smallest int has one.
        return "-" + toString(static_cast<unsigned long long>(-static_cast<long long>(value)));
    }
    return toString(static_cast<unsigned long long>(value));
}

std::string toString(float value)
{
    return toString(static_cast<double>(value));
}

std::string toString(double value)
{
    // "%f" of the largest double has over 300 digits.
    char buffer[400];
    // "%f" prints six decimals, so 1.5 becomes "1.500000".
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
}

std::string toDecimalString(const unsigned char& value)
{
    return toString(static_cast<unsigned long long>(value));
}

std::string toDecimalString(int value)
{
    return toString(value);
}

void fromString(const std::string& text, unsigned char& value)
{
    value = parseDecimal<unsigned char>(text);
}

void fromString(const std::string& text, unsigned short& value)
{
    value = parseDecimal<unsigned short>(text);
}

void fromString(const std::string& text, unsigned long long& value)
{
    value = parseDecimal<unsigned long long>(text);
}

unsigned char toUnsignedChar(const std::string& text)
{
    return parseDecimal<unsigned char>(text);
}

// The result wraps within unsigned short before widening: "70000" gives 4464.
int toUnsignedShort(const std::string& text)
{
    return parseDecimal<unsigned short>(text);
}

// The text is read as 32-bit unsigned and converted, so "-5" wraps to 4294967291 and comes back as
// -5.
int toInt(const std::string& text)
{
    return static_cast<int>(parseDecimal<uint32_t>(text));
}

long long toLongLong(const std::string& text)
{
    return static_cast<long long>(parseDecimal<unsigned long long>(text));
}

std::string trimLeft(const std::string& text)
{
    std::size_t first = 0;
    // NUL counts as whitespace, so padding of fixed-size fields is removed too.
    while (first < text.size() && (isSpace(text[first]) || text[first] == '\0')) {
        ++first;
    }
    return text.substr(first);
}

std::string trimRight(const std::string& text)
{
    std::size_t last = text.size();
    while (last > 0 && (isSpace(text[last - 1]) || text[last - 1] == '\0')) {
        --last;
    }
    return text.substr(0, last);
}

std::string trim(const std::string& text)
{
    return std::string(trimmedView(text));
}

std::string_view trimmedView(std::string_view text)
{
    // The end is trimmed first; the leading scan then stops at last, so all-blank text yields an
    // empty view. The view refers to the caller's characters and is valid only while they are.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (last > 0 && (isSpace(text[last - 1]) || text[last - 1] == '\0')) {
        --last;
    }
    while (first < last && (isSpace(text[first]) || text[first] == '\0')) {
        ++first;
    }
    return text.substr(first, last - first);
}

std::string toUpper(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

unsigned char hexToByte(const std::string& original)
{
    // An "0x" or "x" prefix is dropped only when something follows it.
    std::string text(original);
    if (text.size() > 2 && text[0] == '0' && std::toupper(static_cast<unsigned char>(text[1])) == 'X') {
        text.erase(0, 2);
    } else if (text.size() > 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'X') {
        text.erase(0, 1);
    }
    // At most the last two characters are read from the right, stopping at the first non-hex one:
    // "0x1F" gives 1*16+15 = 31, "ABC" gives 0xBC = 188, and "1G" gives 0.
    unsigned value = 0;
    unsigned weight = 1;
    for (std::size_t read = 0; read < 2 && read < text.size(); ++read) {
        const int digit = hexDigit(text[text.size() - 1 - read]);
        if (digit < 0) {
            break;
        }
        value += static_cast<unsigned>(digit) * weight;
        weight *= 16;
    }
    return static_cast<unsigned char>(value);
}

unsigned char toByte(const std::string& text)
{
    return hexToByte(text);
}

std::string hexTextToBytes(const std::string& text)
{
    std::string bytes;
    // Each pair of characters becomes one byte; an odd last character is parsed alone, so "ABC"
    // gives 0xAB then 0x0C.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(hexToByte(text.substr(i, 2))));
    }
    return bytes;
}

void hexToBytes(const std::string& text, unsigned char* buffer, std::size_t maximum)
{
    if (buffer == nullptr) {
        return;
    }
    // Writes min(size/2, maximum) bytes, so the buffer needs room for that many; an odd trailing
    // character is dropped.
    for (std::size_t i = 0; i < text.size() / 2 && i < maximum; ++i) {
        buffer[i] = hexToByte(text.substr(2 * i, 2));
    }
}

bool isNullIdentifier(std::string_view text)
{
    // True when every character is '0', and also for empty text.
    return text.find_first_not_of('0') == std::string_view::npos;
}

namespace {
const char kHexDigits[] = "0123456789ABCDEF";
} // namespace

void appendBytesToHex(std::string& text, const void* data, std::size_t count)
{
    if (data == nullptr || count == 0) {
        return;
    }
    // The string is resized once and written through a pointer, high nibble first.
    const std::size_t at = text.size();
    text.resize(at + count * 2);
    char* out = text.data() + at;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0x0F];
    }
}

std::string bytesToHex(const void* data, std::size_t count, const std::string& separator)
{
    std::string text;
    if (data == nullptr || count == 0) {
        return text;
    }
    if (separator.empty()) {
        appendBytesToHex(text, data, count);
        return text;
    }
    // count is at least 1 here, so count - 1 does not wrap; {0x0A, 0xFF} with ":" reserves 5 and
    // gives "0A:FF".
    text.reserve(count * 2 + (count - 1) * separator.size());
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += separator;
        }
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string byteToHex(unsigned char value)
{
    return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

std::string toHexString(unsigned int value)
{
    std::string text;
    // The most significant byte comes first and there are always eight digits: 0x1A2B gives
    // "00001A2B".
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += byteToHex(static_cast<unsigned char>((value >> shift) & 0xFF));
    }
    return text;
}

std::string fixedFieldToString(const char* field, std::size_t width)
{
    std::string text;
    if (field == nullptr) {
        return text;
    }
    // Stops at width or at the first NUL, so a field filled to its full width needs no terminator.
    for (std::size_t i = 0; i < width && field[i] != '\0'; ++i) {
        text.push_back(field[i]);
    }
    return text;
}

std::string stringFromCharArray(const char* field, std::size_t width)
{
    return fixedFieldToString(field, width);
}

// Returns 1 for empty text, 2 for more than eight characters, 4 at the first non-hex character
// (value then holds the digits summed so far from the right), and 0 on success; "ff" gives 255.
int parseHexU32(const std::string& text, uint32_t& value)
{
    if (text.empty()) {
        return 1;
    }
    if (text.size() > 8) {
        return 2;
    }
    value = 0;
    uint32_t weight = 1;
    for (std::size_t i = text.size(); i > 0; --i) {
        const int digit = hexDigit(text[i - 1]);
        if (digit < 0) {
            return 4;
        }
        value += static_cast<uint32_t>(digit) * weight;
        weight *= 16;
    }
    return 0;
}

// Remainders 1 and 2 round down, 3 and 4 round up: 7 gives 5 and 8 gives 10; 253 and 254 give 255,
// itself a multiple of 5, so the result stays within a byte.
unsigned char roundToMultipleOf5(const unsigned char& value)
{
    const unsigned remainder = value % 5u;
    if (remainder == 0) {
        return value;
    }
    if (remainder <= 2) {
        return static_cast<unsigned char>(value - remainder);
    }
    return static_cast<unsigned char>(value + (5u - remainder));
}

std::string digitsAndDotsText(const unsigned char* bytes, unsigned int count)
{
    std::string text;
    // Only the low 16 bits of count are used; bytes other than digits and '.' are skipped, so
    // "v1.2-b" gives "1.2".
    const unsigned int used = count & 0xFFFFu;
    if (bytes == nullptr) {
        return text;
    }
    for (unsigned int i = 0; i < used; ++i) {
        if ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == '.') {
            text.push_back(static_cast<char>(bytes[i]));
        }
    }
    return text;
}

// The prefix goes before the text, although the text is the first argument.
std::string prepend(const std::string& text, const std::string& prefix)
{
    return prefix + text;
}

} // namespace Common
