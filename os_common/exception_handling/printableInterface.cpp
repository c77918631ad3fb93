/*
 * Turns ToString text into wide text by sign-extending each byte, so 0x41 stays 0x0041 and 0xE9
 * becomes 0xFFE9.
 */
#include "os_common/exception_handling/printableInterface.h"

WideString PrintableInterface::Widen(const std::string& text)
{
    WideString wide;
    wide.reserve(text.size());
    for (char c : text) {
        const auto value = static_cast<signed char>(c);
        wide.push_back(static_cast<WCHAR>(static_cast<INT16>(value)));
    }
    return wide;
}

WideString PrintableInterface::ToWideString() const
{
    return Widen(ToString());
}
