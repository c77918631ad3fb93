#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/bufferArguments.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/publishArgumentStatus.h"

namespace Operations {

Common::shared_ptr<Core::Capability> capabilityClass(const char* name, const char* instanceType, const char* range,
                                                     const char* cardinality)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, instanceType, cardinality, ATTR_VALUE_ACTION_ABSOLUTE, range));
}

Common::shared_ptr<Core::Capability> capabilityInstance(const Core::AttributeValue& value, bool isDefault,
                                                        bool isCurrent)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(isCurrent)));
}

bool readBufferArguments(const Core::DeviceOperation& operation, uint64_t maxSize, const unsigned char*& image,
                         uint32_t& size, Core::OperationReturn& result)
{
    // Both texts must be whole decimal numbers; the size is named first.
    unsigned long long bytes = 0;
    if (!parseWholeDecimal(operation.getArgumentString(ATTR_NAME_BUFFER_SIZE), bytes) || bytes == 0 ||
        bytes > maxSize || bytes > UINT32_MAX) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, result);
        return false;
    }
    unsigned long long address = 0;
    if (!parseWholeDecimal(operation.getArgumentString(ATTR_NAME_BUFFER_ADDRESS), address) || address == 0 ||
        address > UINTPTR_MAX) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_ADDRESS, result);
        return false;
    }
    image = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(address));
    size = static_cast<uint32_t>(bytes);
    return true;
}

} // namespace Operations
