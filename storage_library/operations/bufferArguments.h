// The image a caller hands to a flash operation from its own memory: the
// decimal texts of ATTR_NAME_BUFFER_ADDRESS and ATTR_NAME_BUFFER_SIZE. Both
// texts must be whole decimal numbers (digits only); the address must not
// be 0 and the size must lie between 1 and the operation's limit.
#pragma once

#include "storage_library/core/deviceOperation.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Operations {

struct CallerBuffer {
    const unsigned char* data = nullptr;
    uint32_t size = 0;
};

// A whole decimal text of at most 20 digits; false for anything else
// (empty, signs, spaces, other characters, a value beyond 64 bits).
bool parseWholeDecimal(const std::string& text, unsigned long long& value);

// Publishes ATTR_VALUE_STATUS_ARGUMENT_MISSING for each absent argument of
// the list, in order, so that the last absent one is named; true when none
// was absent.
bool publishMissingArguments(const Core::DeviceOperation& operation, std::initializer_list<const char*> names,
                             Core::OperationReturn& result);

// One argument that must be a whole decimal number from 1 to max; anything
// else is published as ATTR_VALUE_STATUS_ARGUMENT_INVALID naming it.
bool readBufferNumber(const Core::DeviceOperation& operation, const char* name, unsigned long long max,
                      unsigned long long& value, Core::OperationReturn& result);

// The buffer arguments of the operation; a refused one (address first) is
// published as ATTR_VALUE_STATUS_ARGUMENT_INVALID naming it.
bool readCallerBuffer(const Core::DeviceOperation& operation, uint32_t maxSize, CallerBuffer& buffer,
                      Core::OperationReturn& result);

} // namespace Operations
