// Text functions of the library: numbers, hexadecimal texts, trimming.
#pragma once

#include <cstdint>
#include <string>

namespace Common {

// Decimal digits without leading zeros; "0" for zero.
std::string toString(unsigned long long value);
// "%f": six digits after the point.
std::string toString(float value);

// Decimal parse: leading white space, an optional sign, then digits up to the
// first non-digit, wrapping in the width of the target.
void fromString(const std::string& text, unsigned char& value);
void fromString(const std::string& text, unsigned short& value);
void fromString(const std::string& text, unsigned long long& value);
unsigned char toUnsignedChar(const std::string& text);
int toUnsignedShort(const std::string& text);

// Without leading / trailing white space and NUL characters.
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trim(const std::string& text);
std::string toUpper(const std::string& text);

// The value of at most the last two hexadecimal digits of the text, after an
// optional "0x" or "x" prefix.
unsigned char hexToByte(const std::string& text);
unsigned char toByte(const std::string& text);
// Pairs of hexadecimal digits as raw bytes; an odd last digit makes a byte.
std::string hexTextToBytes(const std::string& text);
// 0 parsed, 1 empty text, 2 longer than 8 characters (value untouched),
// 4 stopped at a character that is no hexadecimal digit (value of the digits
// to its right).
int parseHexU32(const std::string& text, uint32_t& value);
unsigned char roundToMultipleOf5(const unsigned char& value);
// The bytes among the first count (low 16 bits) that are digits or ".".
std::string digitsAndDotsText(const unsigned char* bytes, unsigned int count);
std::string prepend(const std::string& text, const std::string& prefix);

} // namespace Common
