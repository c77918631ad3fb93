#include "os_common/hal/unreadDevices.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/sysmod/unreadPart.h"

namespace hal {

namespace {

void Collect(const DeviceBase& node, bool (*matches)(const DeviceBase&), std::vector<const DeviceBase*>& found)
{
    for (const DeviceBase* child : node.GetChildren()) {
        if (matches(*child)) {
            found.push_back(child);
        }
        Collect(*child, matches, found);
    }
}

} // namespace

bool IsUnreadDevice(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return false;
    }
    const std::string type = node.GetAttribute(hw->AttrType);
    return type == ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER || type == ATTR_VALUE_TYPE_UNREAD_DEVICE;
}

std::vector<const DeviceBase*> FindUnreadDevices(const DeviceBase& node)
{
    std::vector<const DeviceBase*> found;
    Collect(node, &IsUnreadDevice, found);
    return found;
}

bool IsPartlyReadDevice(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr || IsUnreadDevice(node)) {
        return false;
    }
    const DeviceType type = GetDeviceType(node);
    if (!IsHostKind(type) && type != Expander) {
        return false;
    }
    // A command the library counts as failed leaves a controller's state;
    // the pass notes a listing that stopped, and a command that timed out.
    return (type == Controller &&
            node.GetAttribute(hw->CtrlAttrState) == hw->CtrlAttrStateValueCommunicationError) ||
           hw->UnreadParts(node.GetId()) != 0;
}

bool LeftDrivesUnlisted(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return false;
    }
    // The library stops discovering below a controller it left in a
    // communication-error state.
    return (GetDeviceType(node) == Controller &&
            node.GetAttribute(hw->CtrlAttrState) == hw->CtrlAttrStateValueCommunicationError) ||
           (hw->UnreadParts(node.GetId()) & Core::SysMod::Bit(Core::SysMod::UnreadPart::Drives)) != 0;
}

std::string DescribeUnreadPart(const DeviceBase& node)
{
    using Core::SysMod::Bit;
    using Core::SysMod::UnreadPart;
    if (LeftDrivesUnlisted(node)) {
        return "its drives were not listed";
    }
    StorageApiInterface* hw = node.GetHwInterface();
    const unsigned parts = hw != nullptr ? hw->UnreadParts(node.GetId()) : 0;
    if ((parts & Bit(UnreadPart::UnidentifiedDrives)) != 0) {
        return "some of its drives could not be identified";
    }
    if ((parts & Bit(UnreadPart::LogicalDrives)) != 0) {
        return "its logical drives were not read";
    }
    if ((parts & Bit(UnreadPart::Enclosures)) != 0) {
        return "its enclosures were not read";
    }
    if ((parts & Bit(UnreadPart::TapeDrives)) != 0) {
        return "its tape drives were not read";
    }
    return "some of its information was not read";
}

std::vector<const DeviceBase*> FindPartlyReadDevices(const DeviceBase& node)
{
    std::vector<const DeviceBase*> found;
    Collect(node, &IsPartlyReadDevice, found);
    return found;
}

std::string DescribeUnreadDevice(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return node.GetId();
    }
    const DeviceType type = GetDeviceType(node);
    if (type == Expander) {
        return node.GetDescription();
    }
    // A host bus adapter has its own names for its model and slot.
    const bool adapter = IsHostKind(type) && type != Controller;
    const std::string model = Trim(node.GetAttribute(adapter ? hw->HbaAttrMarketName : hw->CtrlAttrMarketName));
    const std::string slot = Trim(node.GetAttribute(adapter ? hw->HbaAttrSlot : hw->CtrlAttrSlot));
    std::string text = model;
    if (text.empty()) {
        const bool controller = node.GetAttribute(hw->AttrType) == ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER;
        text = (controller ? "Array controller " : "Device ") + node.GetId();
    }
    // A slot the adapter walk could not place reads "UNKNOWN": left out.
    if (!slot.empty() && slot != "UNKNOWN") {
        text += " in Slot " + slot;
    }
    MakePrintable(text);
    return text;
}

} // namespace hal
