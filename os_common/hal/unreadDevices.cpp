#include "os_common/hal/unreadDevices.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"
#include "storage_library/core/attributeNames.h"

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

bool IsPartlyReadController(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr || GetDeviceType(node) != Controller || IsUnreadDevice(node)) {
        return false;
    }
    // A command the library counts as failed leaves the state; one that timed
    // out in the inventory pass leaves the controller not answering.
    return node.GetAttribute(hw->CtrlAttrState) == hw->CtrlAttrStateValueCommunicationError ||
           hw->IsNotAnswering(node.GetId());
}

std::vector<const DeviceBase*> FindPartlyReadControllers(const DeviceBase& node)
{
    std::vector<const DeviceBase*> found;
    Collect(node, &IsPartlyReadController, found);
    return found;
}

std::string DescribeUnreadDevice(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return node.GetId();
    }
    const std::string model = Trim(node.GetAttribute(hw->CtrlAttrMarketName));
    const std::string slot = Trim(node.GetAttribute(hw->CtrlAttrSlot));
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
