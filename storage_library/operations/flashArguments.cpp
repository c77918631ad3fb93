/*
 * Builds the capability nodes that describe flash-operation arguments, and reads a caller-memory
 * image given as an address argument and a size argument.
 */
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/bufferArguments.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <algorithm>

namespace Operations {

Common::shared_ptr<Core::Capability> capabilityClass(const char* name, const char* instanceType, const char* range,
                                                     const char* cardinality)
{
    // The CapabilityClass constructor takes cardinality before action and range, a different order
    // from this function's parameters.
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, instanceType, cardinality, ATTR_VALUE_ACTION_ABSOLUTE, range));
}

Common::shared_ptr<Core::Capability> capabilityInstance(const Core::AttributeValue& value, bool isDefault,
                                                        bool isCurrent)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(isCurrent)));
}

// The image pointer refers to the caller's memory and nothing is copied here. On failure, image
// and size are left as they were.
bool readBufferArguments(const Core::DeviceOperation& operation, uint64_t maxSize, const unsigned char*& image,
                         uint32_t& size, Core::OperationReturn& result)
{
    // The size is named first.
    unsigned long long bytes = 0;
    unsigned long long address = 0;
    // The size cap is the smaller of maxSize and UINT32_MAX, so the cast to uint32_t below cannot
    // truncate. If the size read fails, the address is not read at all.
    if (!readBufferNumber(operation, ATTR_NAME_BUFFER_SIZE, std::min<uint64_t>(maxSize, UINT32_MAX), bytes, result) ||
        !readBufferNumber(operation, ATTR_NAME_BUFFER_ADDRESS, UINTPTR_MAX, address, result)) {
        return false;
    }
    // The address was limited to UINTPTR_MAX, so it fits a pointer without loss.
    image = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(address));
    size = static_cast<uint32_t>(bytes);
    return true;
}

} // namespace Operations
