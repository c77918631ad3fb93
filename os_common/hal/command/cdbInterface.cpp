/*
 * Formats numbers as lowercase hexadecimal text for the refusal messages of the CDB builders.
 */
#include "os_common/hal/command/cdbInterface.h"

#include <cstdio>

namespace hal {
namespace cdb_text {

std::string HexDigits(uint64_t value)
{
    // Twenty-four bytes hold all 16 digits of a 64-bit value plus the terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string Hex(uint64_t value)
{
    return value == 0 ? std::string("0") : "0x" + HexDigits(value);
}

} // namespace cdb_text
} // namespace hal
