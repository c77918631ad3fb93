// What the flash operations share about their arguments: the capability
// classes and instances of their argument descriptions, and the image that a
// caller hands over in its own memory as address and size texts.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"

#include <cstdint>

namespace Operations {

// One argument class with action ATTR_VALUE_ACTION_ABSOLUTE.
Common::shared_ptr<Core::Capability> capabilityClass(const char* name, const char* instanceType, const char* range,
                                                     const char* cardinality = ATTR_VALUE_CARDINALITY_SINGLE);
// One offered value, optionally marked as default and as current.
Common::shared_ptr<Core::Capability> capabilityInstance(const Core::AttributeValue& value, bool isDefault = false,
                                                        bool isCurrent = false);

// ATTR_NAME_BUFFER_ADDRESS and ATTR_NAME_BUFFER_SIZE of the operation. The
// size is read in full width, so a text beyond 32 bits cannot wrap into a
// short image; a size of 0 or above maxSize, or an address of 0, is refused
// with ATTR_VALUE_STATUS_ARGUMENT_INVALID naming the argument (size first).
bool readBufferArguments(const Core::DeviceOperation& operation, uint64_t maxSize, const unsigned char*& image,
                         uint32_t& size, Core::OperationReturn& result);

} // namespace Operations
