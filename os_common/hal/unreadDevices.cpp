#include "os_common/hal/unreadDevices.h"

#include <set>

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

bool IsDrive(const DeviceBase& node)
{
    const DeviceType type = GetDeviceType(node);
    return type == PhysicalDrive || type == PhysicalDrive4Kn || type == NonVelaDrive;
}

bool IsLogicalDrive(const DeviceBase& node)
{
    return GetDeviceType(node) == Lun;
}

bool IsEnclosurePart(const DeviceBase& node)
{
    const DeviceType type = GetDeviceType(node);
    return type == Enclosure || type == DriveCage || type == SEP || type == Expander;
}

// The distinct devices below the node that match: a device found twice
// (through its box and through its controller) counts once.
std::size_t CountBelow(const DeviceBase& node, bool (*matches)(const DeviceBase&))
{
    std::vector<const DeviceBase*> found;
    Collect(node, matches, found);
    std::set<std::string> ids;
    for (const DeviceBase* device : found) {
        ids.insert(device->GetId());
    }
    return ids.size();
}

// A drive the inventory read: not one it found but could not read.
bool IsReadDrive(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    return IsDrive(node) && (hw == nullptr || hw->UnreadParts(node.GetId()) == 0);
}

using Core::SysMod::Bit;
using Core::SysMod::UnreadPart;

// Whether the inventory holds, below the device, as many devices of the part
// as the device's own listing of them reported in the pass: then a give-up of
// that part left nothing out.
bool HoldsAllListed(const DeviceBase& node, StorageApiInterface& hw, UnreadPart part,
                    bool (*matches)(const DeviceBase&))
{
    const long listed = hw.ListedCount(node.GetId(), Bit(part));
    return listed >= 0 && CountBelow(node, matches) >= static_cast<std::size_t>(listed);
}

// What the pass left unread of the device, less what the inventory shows it
// holds after all (the drives, the logical drives its own listings
// reported). The drives' bits are judged by DrivesLeftOut.
unsigned LeftUnread(const DeviceBase& node, StorageApiInterface& hw)
{
    unsigned parts = hw.UnreadParts(node.GetId());
    // An array controller that stopped answering (a command timed out, or
    // the library left it in a communication-error state) was not asked for
    // what it had not listed yet: its boxes and its logical drives among
    // them, where none is below it.
    if (GetDeviceType(node) == Controller &&
        ((parts & Bit(UnreadPart::Device)) != 0 || IsInCommunicationError(node, hw))) {
        if (CountBelow(node, &IsEnclosurePart) == 0) {
            parts |= Bit(UnreadPart::Enclosures);
        }
        if (CountBelow(node, &IsLogicalDrive) == 0) {
            parts |= Bit(UnreadPart::LogicalDrives);
        }
    }
    if ((parts & Bit(UnreadPart::LogicalDrives)) != 0 &&
        HoldsAllListed(node, hw, UnreadPart::LogicalDrives, &IsLogicalDrive)) {
        parts &= ~Bit(UnreadPart::LogicalDrives);
    }
    const unsigned drives = Bit(UnreadPart::Drives) | Bit(UnreadPart::SomeDrives);
    if ((parts & drives) != 0 && HoldsAllListed(node, hw, UnreadPart::Drives, &IsDrive)) {
        parts &= ~drives;
    }
    // What a request that lists part of what is behind it may have missed
    // is told only where no other failure says that enclosures were not read.
    if ((parts & (UnreadPart::Enclosures | UnreadPart::MissedEnclosures)) != 0) {
        parts &= ~Bit(UnreadPart::SomeEnclosures);
    }
    return parts;
}

// What the inventory may lack of the device's drives.
enum class DrivesLeft {
    // Nothing, as far as the pass knows.
    None,
    // Every one: none is below it.
    All,
    // Some: fewer are below it than its own listing reported.
    Some,
    // Perhaps some: a request that lists part of what is behind it failed,
    // and nothing tells whether a drive was there.
    Perhaps,
    // Not listed, but found otherwise (in its boxes), and none of them read:
    // without the listing they have no address to be read through.
    Unread,
};

DrivesLeft DrivesLeftOut(const DeviceBase& node, StorageApiInterface& hw)
{
    const unsigned parts = hw.UnreadParts(node.GetId());
    // The library stops discovering below a controller it left in a
    // communication-error state.
    const bool listingFailed = IsInCommunicationError(node, hw) || (parts & Bit(UnreadPart::Drives)) != 0;
    if (!listingFailed && (parts & Bit(UnreadPart::SomeDrives)) == 0) {
        return DrivesLeft::None;
    }
    const std::size_t held = CountBelow(node, &IsDrive);
    const long listed = hw.ListedCount(node.GetId(), Bit(UnreadPart::Drives));
    if (listed >= 0) {
        if (held >= static_cast<std::size_t>(listed)) {
            return DrivesLeft::None;
        }
        return held == 0 ? DrivesLeft::All : DrivesLeft::Some;
    }
    // No listing of its drives answered in the pass: where one failed, the
    // drives below it were found otherwise (in its boxes) or not at all.
    // Its listing is the only source of what it holds, and a drive it did
    // not list has no address to be read through.
    if (listingFailed && CountBelow(node, &IsReadDrive) == 0) {
        return held == 0 ? DrivesLeft::All : DrivesLeft::Unread;
    }
    return DrivesLeft::Perhaps;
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
    return IsInCommunicationError(node, *hw) || LeftUnread(node, *hw) != 0;
}

bool TellsOfItsDrives(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    return hw != nullptr && DrivesLeftOut(node, *hw) != DrivesLeft::None;
}

std::string DescribeUnreadPart(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return "some of its information was not read";
    }
    std::vector<const char*> clauses;
    const DrivesLeft drives = DrivesLeftOut(node, *hw);
    switch (drives) {
    case DrivesLeft::All:
        clauses.push_back("its drives were not listed");
        break;
    case DrivesLeft::Some:
        clauses.push_back("some of its drives were not listed");
        break;
    case DrivesLeft::Perhaps:
        clauses.push_back("some of its drives may not have been listed");
        break;
    case DrivesLeft::Unread:
        clauses.push_back("its drives could not be identified");
        break;
    case DrivesLeft::None:
        break;
    }
    // Then each other part the device left unread, in this order.
    const unsigned parts = LeftUnread(node, *hw);
    if ((parts & Bit(UnreadPart::UnidentifiedDrives)) != 0 && drives != DrivesLeft::Unread) {
        clauses.push_back("some of its drives could not be identified");
    }
    if ((parts & Bit(UnreadPart::LogicalDrives)) != 0) {
        clauses.push_back("its logical drives were not read");
    }
    // Of its enclosures: none read where none is below it; otherwise some
    // were not, where a listing of them failed; and only where every send
    // of a request that lists part of them failed, some may not have been.
    if ((parts & Bit(UnreadPart::Enclosures)) != 0 && CountBelow(node, &IsEnclosurePart) == 0) {
        clauses.push_back("its enclosures were not read");
    } else if ((parts & (UnreadPart::Enclosures | UnreadPart::MissedEnclosures)) != 0) {
        clauses.push_back("some of its enclosures were not read");
    } else if ((parts & Bit(UnreadPart::SomeEnclosures)) != 0) {
        clauses.push_back("some of its enclosures may not have been read");
    }
    if (clauses.empty()) {
        return "some of its information was not read";
    }
    std::string text = clauses.front();
    for (std::size_t i = 1; i < clauses.size(); ++i) {
        text += i + 1 == clauses.size() ? " and " : ", ";
        text += clauses[i];
    }
    return text;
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
