/*
 * Builds a phy device that keeps its number both in phyNumber_ and as an attribute; Equals and the
 * id read only the field, so a later change to the attribute changes neither.
 */
#include "storage_library/schema/phy.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Phy::Phy(const uint16_t& phyNumber) : phyNumber_(phyNumber)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHY));
    setAttribute(Core::AttributePair(ATTR_NAME_PHY_NUMBER, Core::AttributeValue(phyNumber_)));
}

Phy::Phy(const Phy& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Phy>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Phy>(),
      phyNumber_(other.phyNumber_)
{
}

Phy::~Phy() = default;

bool Phy::Equals(const Core::Device& other) const
{
    const Phy* same = asSameClass<Phy>(other);
    // Devices that asSameClass rejects are unequal, whatever their numbers.
    return same != nullptr && same->phyNumber_ == phyNumber_;
}

std::string Phy::GetUniqueIdImpl() const
{
    std::string parentId;
    if (HasParent()) {
        // The parent pointer is also checked for null; in that case the id starts empty, e.g.
        // ",PY:5".
        Core::DevicePtr parent = GetParent();
        parentId = parent ? parent->GetUniqueId() : std::string();
    }
    return parentId + ",PY:" + Common::toString(static_cast<unsigned int>(phyNumber_));
}

Core::OperationReturn Phy::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorPhy>(visitor, *this);
}

} // namespace Schema
