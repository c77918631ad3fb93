// Text functions of the library: numbers, hexadecimal texts, trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Common {

// Decimal digits without leading zeros; "0" for zero. One overload per
// integer width, so that no call is ambiguous.
std::string toString(unsigned long long value);
std::string toString(unsigned long value);
std::string toString(unsigned int value);
std::string toString(unsigned short value);
// "%d": a minus sign before the digits of a negative value.
std::string toString(int value);
// "%f": six digits after the point.
std::string toString(float value);
std::string toString(double value);
// "%u" of a byte and "%d" of a signed value.
std::string toDecimalString(const unsigned char& value);
std::string toDecimalString(int value);

// Decimal parse: leading white space, an optional sign, then digits up to the
// first non-digit, wrapping in the width of the target.
void fromString(const std::string& text, unsigned char& value);
void fromString(const std::string& text, unsigned short& value);
void fromString(const std::string& text, unsigned long long& value);
unsigned char toUnsignedChar(const std::string& text);
int toUnsignedShort(const std::string& text);
// Accumulated in 32 bits with wrap-around: a value of 2^31 or more keeps its
// unsigned 32-bit pattern.
int toInt(const std::string& text);
long long toLongLong(const std::string& text);

// Without leading / trailing white space and NUL characters.
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trim(const std::string& text);
// The part of the text trim keeps, where it stands.
std::string_view trimmedView(std::string_view text);
std::string toUpper(const std::string& text);

// The value of at most the last two hexadecimal digits of the text, after an
// optional "0x" or "x" prefix.
unsigned char hexToByte(const std::string& text);
unsigned char toByte(const std::string& text);
// Pairs of hexadecimal digits as raw bytes; an odd last digit makes a byte.
std::string hexTextToBytes(const std::string& text);
// Byte i of the buffer from the characters 2i and 2i + 1 (hexToByte), for i
// below both text length / 2 and the maximum; an odd last character is
// ignored and the buffer beyond the converted bytes is left as it was.
// Nothing happens without a buffer.
void hexToBytes(const std::string& text, unsigned char* buffer, std::size_t maximum);
// Two upper-case hexadecimal digits per byte, the separator between
// neighbours; empty for no data or a count of 0.
std::string bytesToHex(const void* data, std::size_t count, const std::string& separator = "");
// Appends the bytes as bytesToHex writes them without a separator (nothing
// for a null pointer).
void appendBytesToHex(std::string& text, const void* data, std::size_t count);
// Two upper-case hexadecimal digits, high nibble first.
std::string byteToHex(unsigned char value);
// Whether a world-wide identifier text names nothing: empty, or only zero
// digits (a device that reports an all-zero identifier has none).
bool isNullIdentifier(std::string_view text);
// Eight upper-case hexadecimal digits, most significant byte first.
std::string toHexString(unsigned int value);
// The characters of a fixed-width, possibly unterminated field up to the
// first NUL or the width; empty for no field or a width of 0. No trimming.
std::string fixedFieldToString(const char* field, std::size_t width);
std::string stringFromCharArray(const char* field, std::size_t width);
// 0 parsed, 1 empty text, 2 longer than 8 characters (value untouched),
// 4 stopped at a character that is no hexadecimal digit (value of the digits
// to its right).
int parseHexU32(const std::string& text, uint32_t& value);
unsigned char roundToMultipleOf5(const unsigned char& value);
// The bytes among the first count (low 16 bits) that are digits or ".".
std::string digitsAndDotsText(const unsigned char* bytes, unsigned int count);
std::string prepend(const std::string& text, const std::string& prefix);

} // namespace Common
