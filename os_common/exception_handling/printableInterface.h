// Interface of every object that renders itself as text.
#pragma once

#include "platform/windows.h"

#include <string>

// Wide text of the component application: 16-bit units, as on Windows.
typedef std::basic_string<WCHAR> WideString;

class PrintableInterface {
public:
    virtual ~PrintableInterface() = default;
    virtual std::string ToString() const = 0;
    // The text of ToString with each byte, taken as a signed 8-bit value,
    // widened to one 16-bit unit (0x80..0xFF become 0xFF80..0xFFFF).
    virtual WideString ToWideString() const;

    // The widening used by ToWideString, for any 8-bit text.
    static WideString Widen(const std::string& text);
};
