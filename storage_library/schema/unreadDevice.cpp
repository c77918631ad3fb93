/*
 * Models a device that discovery found but could not read, identified by an identity string. Its
 * name and slot become attributes only when they are non-empty. Its unique id is "UNREAD:" plus
 * the identity, with no parent, and Equals compares identities. The factory functions build the
 * name and slot from the device the unread one sits on.
 */
#include "storage_library/schema/unreadDevice.h"

#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

UnreadDevice::UnreadDevice(std::string identity, const std::string& name, const std::string& slot)
    : identity_(std::move(identity))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_UNREAD_DEVICE));
    // An empty name or slot adds no attribute at all, not an empty one.
    if (!name.empty()) {
        setAttribute(Core::AttributePair(ATTR_NAME_MARKETING_NAME, name));
    }
    if (!slot.empty()) {
        setAttribute(Core::AttributePair(ATTR_NAME_SLOT, slot));
    }
}

UnreadDevice::UnreadDevice(const UnreadDevice& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, UnreadDevice>(other),
      DeviceOperationRegistry<UnreadDevice>(),
      identity_(other.identity_)
{
}

UnreadDevice::~UnreadDevice() = default;

bool UnreadDevice::Equals(const Core::Device& other) const
{
    const UnreadDevice* unread = asSameClass<UnreadDevice>(other);
    return unread != nullptr && unread->identity_ == identity_;
}

std::string UnreadDevice::GetUniqueIdImpl() const
{
    return "UNREAD:" + identity_;
}

Core::OperationReturn UnreadDevice::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorUnreadDevice>(visitor, *this);
}

Core::DevicePtr MakeUnreadDeviceOn(const Core::Device& holder, std::string identity, const std::string& what)
{
    std::string name = what;
    if (holder.hasAttribute(ATTR_NAME_MARKETING_NAME)) {
        // Appended with no separator, so what must end with its own spacing, as "Device X on "
        // does.
        name += holder.getAttributeString(ATTR_NAME_MARKETING_NAME);
    }
    std::string slot;
    if (holder.hasAttribute(ATTR_NAME_SLOT)) {
        slot = holder.getAttributeString(ATTR_NAME_SLOT);
    }
    // Both "unknown" forms are cleared so that the constructor leaves out the slot attribute.
    if (slot == ATTR_VALUE_SLOT_UNKNOWN || slot == "UNKNOWN") {
        slot.clear();
    }
    // Ownership of the new object passes to the returned DevicePtr.
    return Core::DevicePtr(new UnreadDevice(std::move(identity), name, slot));
}

Core::DevicePtr MakeUnreadSasDeviceOn(const Core::Device& adapter, const std::string& sasAddress)
{
    // The SAS address serves as the identity, so the unique id becomes "UNREAD:" plus that
    // address. For example, address A on an adapter named M is named "Device A on M".
    return MakeUnreadDeviceOn(adapter, sasAddress, "Device " + sasAddress + " on ");
}

} // namespace Schema
