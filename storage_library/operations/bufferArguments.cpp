#include "storage_library/operations/bufferArguments.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

bool parseWholeDecimal(const std::string& text, unsigned long long& value)
{
    if (text.empty() || text.size() > 20) {
        return false;
    }
    unsigned long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (result > (~0ull - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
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

bool readCallerBuffer(const Core::DeviceOperation& operation, uint32_t maxSize, CallerBuffer& buffer,
                      Core::OperationReturn& result)
{
    unsigned long long address = 0;
    unsigned long long size = 0;
    if (!parseWholeDecimal(operation.getArgumentString(ATTR_NAME_BUFFER_ADDRESS), address) || address == 0 ||
        address > UINTPTR_MAX) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS, result);
        return false;
    }
    if (!parseWholeDecimal(operation.getArgumentString(ATTR_NAME_BUFFER_SIZE), size) || size == 0 || size > maxSize) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, result);
        return false;
    }
    buffer.data = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(address));
    buffer.size = static_cast<uint32_t>(size);
    return true;
}

} // namespace Operations
