/*
 * Reads and checks the numeric arguments that describe a caller's buffer. readCallerBuffer reads
 * the address and then the size through readBufferNumber, which parses with parseWholeDecimal and
 * publishes an invalid-argument status on refusal. publishMissingArguments is a separate check for
 * absent arguments. On success the address becomes a pointer and the size a 32-bit count.
 */
#include "storage_library/operations/bufferArguments.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

bool parseWholeDecimal(const std::string& text, unsigned long long& value)
{
    // 20 digits is the length of the largest 64-bit value, 18446744073709551615.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    unsigned long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Checks that result × 10 + digit still fits: result 1844674407370955161 is accepted with
        // digit 5 and refused with digit 6.
        if (result > (~0ull - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    // value is written only when the whole text parsed.
    value = result;
    return true;
}

bool publishMissingArguments(const Core::DeviceOperation& operation, std::initializer_list<const char*> names,
                             Core::OperationReturn& result)
{
    bool complete = true;
    for (const char* name : names) {
        if (!operation.hasArgument(name)) {
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_MISSING, name, result);
            complete = false;
        }
    }
    return complete;
}

bool readBufferNumber(const Core::DeviceOperation& operation, const char* name, unsigned long long max,
                      unsigned long long& value, Core::OperationReturn& result)
{
    // A text that parses but is 0 or above max is refused, even though value already holds the
    // number.
    if (!parseWholeDecimal(operation.getArgumentString(name), value) || value == 0 || value > max) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, name, result);
        return false;
    }
    return true;
}

bool readCallerBuffer(const Core::DeviceOperation& operation, uint32_t maxSize, CallerBuffer& buffer,
                      Core::OperationReturn& result)
{
    unsigned long long address = 0;
    unsigned long long size = 0;
    // The || stops at the first refusal, so only one status is published, naming the address
    // before the size.
    if (!readBufferNumber(operation, ATTR_NAME_BUFFER_ADDRESS, UINTPTR_MAX, address, result) ||
        !readBufferNumber(operation, ATTR_NAME_BUFFER_SIZE, maxSize, size, result)) {
        return false;
    }
    buffer.data = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(address));
    // size is at most maxSize, a uint32_t, so the cast keeps it whole.
    buffer.size = static_cast<uint32_t>(size);
    return true;
}

} // namespace Operations
