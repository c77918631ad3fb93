// Builders of the argument descriptions that operations publish: an
// argument of single cardinality and absolute action, and one of its
// instances.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/capability.h"

namespace Operations {

inline Common::shared_ptr<Core::Capability> capabilityClass(const char* name, const char* instanceType, const char* range)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, instanceType, ATTR_VALUE_CARDINALITY_SINGLE, ATTR_VALUE_ACTION_ABSOLUTE, range));
}

inline Common::shared_ptr<Core::Capability> capabilityInstance(const Core::AttributeValue& value, bool isDefault = false,
                                                               bool isCurrent = false)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(
        value, CapabilityInstance::Default(isDefault), CapabilityInstance::Current(isCurrent)));
}

} // namespace Operations
