// Hexadecimal renderings for logs: a fixed-layout byte table and the digits
// of a number.
#pragma once

#include <cstddef>
#include <string>

// Table of 16 bytes per row, highest offset first, with the row offset and
// the printable characters; the empty text for no data.
std::string HexDump(const void* data, std::size_t length);

// The digits of the value, no prefix or padding; a negative value is
// written as its 64-bit two's complement.
std::string ToHexString(long long value, bool upperCase);

// The number of hexadecimal digits of the value's magnitude, at least 1.
int CountHexDigits(long long value);
