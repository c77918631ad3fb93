/*
 * Renders numbers and byte ranges as hexadecimal text. HexDump writes a two-line heading, then one
 * row per 16 bytes, using PaddedHex and CountHexDigits to give every offset column the same width.
 * ToHexString supplies the digits for those offsets.
 */
#include "os_common/generic/hexDump.h"

#include <cstdint>

namespace {

const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

std::string PaddedHex(unsigned long long value, int width)
{
    // The offsets passed here are never negative, so the signed cast round-trips. Short results
    // are left-padded with zeros to the column width.
    std::string digits = ToHexString(static_cast<long long>(value), true);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

} // namespace

std::string ToHexString(long long value, bool upperCase)
{
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    auto magnitude = static_cast<unsigned long long>(value);
    std::string text;
    do {
        text.insert(text.begin(), digits[magnitude & 0xFu]);
        magnitude >>= 4;
    } while (magnitude != 0);
    return text;
}

int CountHexDigits(long long value)
{
    // The magnitude is negated in unsigned arithmetic, so the most negative value also gets a
    // defined result.
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    int count = 1;
    while (magnitude >= 16) {
        magnitude >>= 4;
        ++count;
    }
    return count;
}

std::string HexDump(const void* data, std::size_t length)
{
    if (data == nullptr || length == 0) {
        return std::string();
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Example: length 40 gives 3 rows, and the last row offset is 32 = 0x20, so the offset column
    // is 2 digits wide.
    const std::size_t rows = length / 16 + (length % 16 != 0 ? 1 : 0);
    const int width = CountHexDigits(static_cast<long long>((rows - 1) * 16));

    std::string out;
    out.reserve((rows + 2) * (70 + static_cast<std::size_t>(width)));
    out += "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 | ";
    out.append(static_cast<std::size_t>(width), ' ');
    out += " | 0123456789ABCDEF\n";
    out += "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | ";
    out.append(static_cast<std::size_t>(width), '-');
    out += " | ----------------\n";

    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t start = row * 16;
        // Only the last row can be short. Its missing cells are padded on the left of the hex part
        // and on the right of the character part, so the columns stay aligned.
        const std::size_t count = length - start < 16 ? length - start : 16;
        const std::size_t missing = 16 - count;
        out.append(missing * 3, ' ');
        // The bytes are written from the highest index down, matching the heading that counts from
        // 0F to 00.
        for (std::size_t i = count; i-- > 0;) {
            const unsigned char b = bytes[start + i];
            out += kUpperDigits[b >> 4];
            out += kUpperDigits[b & 0xFu];
            out += ' ';
        }
        out += "| ";
        out += PaddedHex(start, width);
        out += " | ";
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char b = bytes[start + i];
            // Only bytes 0x20 to 0x7E are shown as characters; every other byte shows as a dot.
            out += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
        out.append(missing, ' ');
        out += '\n';
    }
    return out;
}
