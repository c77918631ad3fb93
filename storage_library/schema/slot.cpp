/*
 * Models an expansion slot identified only by its designation. Both the unique id ("Slot:" plus
 * the designation) and Equals ignore the parent, so equal designations under different parents
 * give the same id and compare equal.
 */
#include "storage_library/schema/slot.h"

#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Slot::Slot(std::string designation) : designation_(std::move(designation))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SLOT));
}

// Copies the designation, while the forwarding and registry bases start fresh.
Slot::Slot(const Slot& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Slot>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Slot>(),
      designation_(other.designation_)
{
}

Slot::~Slot() = default;

bool Slot::Equals(const Core::Device& other) const
{
    const Slot* slot = asSameClass<Slot>(other);
    return slot != nullptr && slot->designation_ == designation_;
}

std::string Slot::GetUniqueIdImpl() const
{
    return "Slot:" + designation_;
}

Core::OperationReturn Slot::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorSlot>(visitor, *this);
}

} // namespace Schema
