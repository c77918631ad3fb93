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

// Whether the node is a controller the library left in a communication-error
// state.
bool IsInCommunicationError(const DeviceBase& node, StorageApiInterface& hw)
{
    return GetDeviceType(node) == Controller &&
           node.GetAttribute(hw.CtrlAttrState) == hw.CtrlAttrStateValueCommunicationError;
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
    return IsInCommunicationError(node, *hw) || hw->UnreadParts(node.GetId()) != 0;
}

bool LeftDrivesUnlisted(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    // The library stops discovering below a controller it left in a
    // communication-error state.
    return hw != nullptr &&
           (IsInCommunicationError(node, *hw) ||
            (hw->UnreadParts(node.GetId()) & Core::SysMod::Bit(Core::SysMod::UnreadPart::Drives)) != 0);
}

std::string DescribeUnreadPart(const DeviceBase& node)
{
    using Core::SysMod::UnreadPart;
    if (LeftDrivesUnlisted(node)) {
        return "its drives were not listed";
    }
    // The first of these the device left unread is told.
    static const struct {
        UnreadPart part;
        const char* text;
    } kTold[] = {
        {UnreadPart::UnidentifiedDrives, "some of its drives could not be identified"},
        {UnreadPart::LogicalDrives, "its logical drives were not read"},
        {UnreadPart::Enclosures, "its enclosures were not read"},
        {UnreadPart::TapeDrives, "its tape drives were not read"},
    };
    StorageApiInterface* hw = node.GetHwInterface();
    const unsigned parts = hw != nullptr ? hw->UnreadParts(node.GetId()) : 0;
    for (const auto& told : kTold) {
        if ((parts & Core::SysMod::Bit(told.part)) != 0) {
            return told.text;
        }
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
