// Small helpers on 8-bit strings, numbers and ordered sets shared by every
// layer of the application. Character classes are those of the C locale.
#pragma once

#include "platform/windows.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

std::vector<std::string> Split(const std::string& text, const std::string& delimiters, bool keepEmpty);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// White space: what the Trim functions remove.
bool IsSpace(char c);
std::string Trim(std::string text);
std::string TrimLeft(std::string text);
std::string TrimRight(std::string text);

std::string ToUpper(const std::string& text);
bool StringContains(const std::string& text, const std::string& sub, bool caseSensitive);
bool StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive);
bool EndsWith(const std::string& text, const std::string& suffix, bool caseSensitive);

// Byte-for-byte conversions, no code page: a wide character keeps its low
// byte; a byte, taken as a signed value, is widened (0xE9 becomes 0xFFE9).
std::string ToNarrowString(const std::basic_string<WCHAR>& text);
std::basic_string<WCHAR> ToWideString(const std::string& text);

// Leading white space skipped, digits read up to the first other character;
// 0 when nothing can be read or the value does not fit.
unsigned StringToUnsigned(const std::string& text);
// Base 16 reads hexadecimal (optional 0x prefix); any other base decimal.
int StringToInt(const std::string& text, int base);

std::string ToString(int value);
std::string ToString(unsigned value);
std::string ToString(unsigned long long value);
// The 64-bit integer types of this build that Windows spells differently.
std::string ToString(long value);
std::string ToString(unsigned long value);

// True when the set holds an element its ordering treats as equal to item.
template <typename Set>
bool SetContains(const Set& set, const typename Set::key_type& item)
{
    return set.find(item) != set.end();
}

// The elements present in both sets, in the sets' order.
template <typename Set>
Set SetIntersection(Set a, Set b)
{
    Set result(a.key_comp());
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()),
                          a.key_comp());
    return result;
}
