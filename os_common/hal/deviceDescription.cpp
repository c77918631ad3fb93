// One-line descriptions, detail blocks and tree rendering of tree nodes.
#include "os_common/generic/hexDump.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"

#include <cctype>

namespace hal {

namespace {

// A tab, the name padded with blanks to the width, the value, a line feed.
void AppendLine(std::string& out, const char* name, std::size_t width, const std::string& value)
{
    std::string label(name);
    if (label.size() < width) {
        label.append(width - label.size(), ' ');
    }
    out += "\t";
    out += label;
    out += value;
    out += "\n";
}

std::string DriveLocation(const DeviceBase& node, StorageApiInterface* hw)
{
    std::string location = node.GetAttribute(hw->PhysicalDriveAttrPort) + ":" +
                           node.GetAttribute(hw->PhysicalDriveAttrBox) + ":" +
                           node.GetAttribute(hw->PhysicalDriveAttrBay);
    if (location == "::") {
        location = node.GetAttribute(hw->PhysicalDriveAttrSerialNumber);
    }
    return location;
}

std::string HexOfAttribute(const DeviceBase& node, const std::string& identifier)
{
    const long long value = GetAttributeAsInt(node, identifier);
    return "0x" + ToHexString(value, false);
}

void DriveBlock(const DeviceBase& node, StorageApiInterface* hw, std::string& out)
{
    const std::size_t w = 18;
    out.reserve(out.size() + 1024);
    AppendLine(out, "ID:", w, node.GetId());
    AppendLine(out, "WWID:", w, node.GetAttribute(hw->PhysicalDriveAttrWWID));
    AppendLine(out, "Model:", w, node.GetAttribute(hw->PhysicalDriveAttrModel));
    AppendLine(out, "Type:", w, node.GetAttribute(hw->PhysicalDriveAttrInterface));
    AppendLine(out, "Drive Type:", w, node.GetAttribute(hw->PhysicalDriveAttrType));
    AppendLine(out, "Firmware:", w, node.GetAttribute(hw->PhysicalDriveAttrFirmware));
    std::string pending = node.GetAttribute(hw->PhysicalDriveAttrDeferredFirmware);
    AppendLine(out, "Pending Firmware:", w, pending.empty() ? "N/A" : pending);
    std::string vendor = node.GetAttribute(hw->PhysicalDriveAttrVendor);
    AppendLine(out, "Vendor:", w, vendor == hw->PhysicalDriveAttrVendorValueZV ? "ZV" : vendor);
    AppendLine(out, "Immediate:", w, node.GetAttribute(hw->PhysicalDriveAttrImmediate));
    std::string ffwdl = node.GetAttribute(hw->PhysicalDriveAttrFFWDL);
    std::string tfwdl = node.GetAttribute(hw->PhysicalDriveAttrTFWDL);
    AppendLine(out, "FFWDL/TFWDL:", w, (ffwdl.empty() ? "0" : ffwdl) + "/" + (tfwdl.empty() ? "0" : tfwdl));
    AppendLine(out, "SPC Revision:", w, node.GetAttribute(hw->PhysicalDriveAttrSPCRev));
    AppendLine(out, "ActivateUcode:", w, node.GetAttribute(hw->PhysicalDriveAttrActivateUcode));
    AppendLine(out, "POA Support:", w, node.GetAttribute(hw->PhysicalDriveAttrPOA_SUP));
    AppendLine(out, "HRA Support:", w, node.GetAttribute(hw->PhysicalDriveAttrHRA_SUP));
    AppendLine(out, "DeviceBufSize:", w, node.GetAttribute(hw->PhysicalDriveAttrDevBufSize));
    AppendLine(out, "FastWrBufModes:", w, HexOfAttribute(node, hw->PhysicalDriveAttrFastWrBufModes));
    AppendLine(out, "SuppWrBufModes:", w, HexOfAttribute(node, hw->PhysicalDriveAttrSuppWrBufModes));
    AppendLine(out, "Serial Number:", w, node.GetAttribute(hw->PhysicalDriveAttrSerialNumber));
    AppendLine(out, "Status:", w, node.GetAttribute(hw->PhysicalDriveAttrStatus));
    const DeviceBase* host = node.GetHost();
    const bool hostKnown = host != nullptr && host->GetHwInterface() != nullptr;
    AppendLine(out, "Controller:", w, hostKnown ? host->GetDescription() : "UNKNOWN");
    AppendLine(out, "Ctrl Immediate:", w, hostKnown ? host->GetAttribute(hw->CtrlAttrImmediate) : "UNKNOWN");
}

void ControllerBlock(const DeviceBase& node, StorageApiInterface* hw, std::string& out)
{
    AppendLine(out, "ID:", 20, node.GetId());
    std::string firmware = node.GetFirmwareVersion();
    const std::string build = node.GetAttribute(hw->CtrlAttrFirmwareBuild);
    if (!build.empty()) {
        firmware += "b" + build;
    }
    AppendLine(out, "Firmware:", 20, firmware);
    const std::size_t w = 25;
    AppendLine(out, "CPLD Revision:", w, node.GetAttribute(hw->CtrlAttrCPLDRevision));
    AppendLine(out, "Immediate:", w, node.GetAttribute(hw->CtrlAttrImmediate));
    AppendLine(out, "Controller Mode:", w, node.GetAttribute(hw->CtrlAttrControllerMode));
    AppendLine(out, "Pending Controller Mode:", w, node.GetAttribute(hw->CtrlAttrPendingControllerMode));
    AppendLine(out, "Flash Direct:", w, node.GetAttribute(hw->CtrlAttrFlashDirect));
    AppendLine(out, "ZMR:", w, node.GetAttribute(hw->CtrlAttrZmrMode));
    AppendLine(out, "Driver:", w,
               node.GetAttribute(hw->CtrlAttrDriverName) + " v" + node.GetAttribute(hw->CtrlAttrDriverVersion));
    AppendLine(out, "Serial Number:", w, node.GetAttribute(hw->CtrlAttrSerialNumber));
    AppendLine(out, "Subsystem ID:", w, node.GetAttribute(hw->CtrlAttrSubSystemIdHex));
    AppendLine(out, "Status:", w, ReplaceAll(node.GetControllerStatus(), "\n", "\n\t"));
}

void KindBlock(const DeviceBase& node, DeviceType type, StorageApiInterface* hw, std::string& out)
{
    const std::string id = node.GetId();
    switch (type) {
    case Expander:
        AppendLine(out, "ID:", 15, id);
        AppendLine(out, "Box:", 15, node.GetAttribute(hw->ExpanderAttrBox));
        AppendLine(out, "Port:", 15, node.GetAttribute(hw->ExpanderAttrPort));
        AppendLine(out, "Vendor:", 15, node.GetAttribute(hw->ExpanderAttrVendor));
        AppendLine(out, "Firmware:", 15, node.GetAttribute(hw->ExpanderAttrFirmware));
        AppendLine(out, "Status:", 15, node.GetAttribute(hw->ExpanderAttrStatus));
        break;
    case SEP:
        AppendLine(out, "ID:", 10, id);
        AppendLine(out, "Box:", 10, node.GetAttribute(hw->SEPAttrBox));
        AppendLine(out, "Port:", 10, node.GetAttribute(hw->SEPAttrPort));
        AppendLine(out, "Device:", 10, node.GetAttribute(hw->SEPAttrNumber));
        AppendLine(out, "Model:", 10, node.GetAttribute(hw->SEPAttrMarketName));
        AppendLine(out, "Type:", 10, node.GetAttribute(hw->SEPAttrType));
        AppendLine(out, "Product:", 10, node.GetAttribute(hw->SEPAttrProduct));
        AppendLine(out, "Vendor:", 10, node.GetAttribute(hw->SEPAttrVendor));
        AppendLine(out, "Firmware:", 10, node.GetAttribute(hw->SEPAttrFirmware));
        AppendLine(out, "WWID:", 10, node.GetAttribute(hw->SEPAttrWWID));
        AppendLine(out, "Status:", 10, node.GetAttribute(hw->SEPAttrStatus));
        break;
    case Enclosure:
        AppendLine(out, "ID:", 15, id);
        AppendLine(out, "Box:", 15, node.GetAttribute(hw->EnclosureAttrBox));
        AppendLine(out, "Port:", 15, node.GetAttribute(hw->EnclosureAttrPort));
        AppendLine(out, "Model:", 15, node.GetAttribute(hw->EnclosureAttrMarketName));
        AppendLine(out, "Product:", 15, node.GetAttribute(hw->EnclosureAttrProduct));
        AppendLine(out, "Vendor:", 15, node.GetAttribute(hw->EnclosureAttrVendor));
        AppendLine(out, "Firmware:", 15, node.GetAttribute(hw->EnclosureAttrFirmware));
        AppendLine(out, "Serial Number:", 15, node.GetAttribute(hw->EnclosureAttrSerialNumber));
        AppendLine(out, "Location:", 15, node.GetAttribute(hw->EnclosureAttrLocation));
        AppendLine(out, "Status:", 15, node.GetAttribute(hw->EnclosureAttrStatus));
        AppendLine(out, "Fan Status:", 15, node.GetAttribute(hw->EnclosureAttrFanStatus));
        AppendLine(out, "PSU Status:", 15, node.GetAttribute(hw->EnclosureAttrPSUStatus));
        AppendLine(out, "Temp Status:", 15, node.GetAttribute(hw->EnclosureAttrTempStatus));
        break;
    case PhysicalDrive:
    case PhysicalDrive4Kn:
    case NonVelaDrive:
        DriveBlock(node, hw, out);
        break;
    case DriveCage:
        AppendLine(out, "ID:", 10, id);
        AppendLine(out, "Product:", 10, node.GetAttribute(hw->DriveCageAttrProduct));
        AppendLine(out, "Vendor:", 10, node.GetAttribute(hw->DriveCageAttrVendor));
        AppendLine(out, "Firmware:", 10, node.GetAttribute(hw->DriveCageAttrFirmware));
        AppendLine(out, "Bays:", 10, node.GetAttribute(hw->DriveCageAttrBays));
        AppendLine(out, "Status:", 10, node.GetAttribute(hw->DriveCageAttrStatus));
        break;
    case GenericHba:
    case CsmiHba:
    case NvmeHba: {
        AppendLine(out, "Name:", 10, node.GetAttribute(hw->HbaAttrName));
        AppendLine(out, "ID:", 10, id);
        std::string firmware = node.GetAttribute(hw->CtrlAttrFirmware);
        const std::string build = node.GetAttribute(hw->CtrlAttrFirmwareBuild);
        if (!build.empty()) {
            firmware += "." + build;
        }
        AppendLine(out, "Firmware:", 10, firmware);
        AppendLine(out, "Status:", 10, node.GetAttribute(hw->HbaAttrStatus));
        break;
    }
    case Controller:
        ControllerBlock(node, hw, out);
        break;
    case Array:
        AppendLine(out, "ID:", 11, id);
        AppendLine(out, "Number:", 11, node.GetAttribute(hw->ArrayAttrNumber));
        AppendLine(out, "Interface:", 11, node.GetAttribute(hw->ArrayAttrInterface));
        AppendLine(out, "Type:", 11, node.GetAttribute(hw->ArrayAttrType));
        AppendLine(out, "Status:", 11, node.GetAttribute(hw->ArrayAttrStatus));
        break;
    case Lun:
        AppendLine(out, "ID:", 15, id);
        AppendLine(out, "RAID:", 15, node.GetAttribute(hw->LunAttrRaid));
        AppendLine(out, "Type:", 15, node.GetAttribute(hw->LunAttrType));
        AppendLine(out, "Status:", 15, node.GetAttribute(hw->LunAttrStatus));
        AppendLine(out, "State:", 15, node.GetAttribute(hw->LunAttrState));
        AppendLine(out, "Parity Groups:", 15, node.GetAttribute(hw->LunAttrParityGroups));
        AppendLine(out, "Stripe Size:", 15, node.GetAttribute(hw->LunAttrStripeSize));
        AppendLine(out, "Unique ID:", 15, node.GetAttribute(hw->LunAttrUniqueID));
        break;
    case MirrorGroup:
        AppendLine(out, "ID:", 6, id);
        AppendLine(out, "Type:", 6, node.GetAttribute(hw->MirrorGroupAttrType));
        break;
    case ParityGroup:
        AppendLine(out, "ID:", 6, id);
        AppendLine(out, "Type:", 6, node.GetAttribute(hw->ParityGroupAttrType));
        break;
    case Port:
        AppendLine(out, "ID:", 15, id);
        AppendLine(out, "Name:", 15, node.GetAttribute(hw->PortAttrName));
        AppendLine(out, "BMIC ID:", 15, node.GetAttribute(hw->PortAttrID));
        AppendLine(out, "Mode:", 15, node.GetAttribute(hw->PortAttrMode));
        AppendLine(out, "Pending Mode:", 15, node.GetAttribute(hw->PortAttrPendingMode));
        break;
    default:
        break;
    }
}

} // namespace

void MakePrintable(std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && (std::isspace(byte) || std::isprint(byte))) {
            continue;
        }
        const std::string replacement = "<" + ToString(static_cast<int>(static_cast<signed char>(byte))) + ">";
        text.replace(i, 1, replacement);
        i += replacement.size() - 1;
    }
}

std::string DeviceBase::GetDescription() const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return "";
    }
    std::string text;
    switch (GetDeviceType(*this)) {
    case Expander:
        text = "Expander " + GetAttribute(hw->ExpanderAttrPort) + ":" + GetAttribute(hw->ExpanderAttrBox);
        break;
    case SEP:
        text = "SEP " + GetAttribute(hw->SEPAttrProduct) + " (Port " + GetAttribute(hw->SEPAttrPort) + " : Box " +
               GetAttribute(hw->SEPAttrBox) + ")";
        break;
    case Enclosure:
        text = "Enclosure " + GetAttribute(hw->EnclosureAttrProduct);
        break;
    case PhysicalDrive:
    case NonVelaDrive:
        text = "Drive " + DriveLocation(*this, hw);
        break;
    case PhysicalDrive4Kn:
        text = "4k Blocksize Drive " + DriveLocation(*this, hw);
        break;
    case DriveCage:
        text = "Drive Cage " + GetAttribute(hw->DriveCageAttrBus) + " Attached to Port " +
               GetAttribute(hw->DriveCageAttrPort);
        break;
    case GenericHba:
        text = "Generic HBA " + GetAttribute(hw->HbaAttrMarketName) + " in Slot " + GetAttribute(hw->HbaAttrSlot);
        break;
    case CsmiHba:
        text = "CSMI HBA " + GetAttribute(hw->HbaAttrMarketName) + " in Slot " + GetAttribute(hw->HbaAttrSlot);
        break;
    case NvmeHba:
        text = "NVME HBA " + GetAttribute(hw->HbaAttrMarketName) + " in Slot " + GetAttribute(hw->HbaAttrSlot);
        break;
    case Controller:
        text = GetAttribute(hw->CtrlAttrMarketName) + " in Slot " + GetAttribute(hw->CtrlAttrSlot);
        break;
    case Array:
        text = "Array " + GetAttribute(hw->ArrayAttrName);
        break;
    case Lun:
        text = "LUN " + GetAttribute(hw->LunAttrNumber) + " (" + GetAttribute(hw->LunAttrName) + ")";
        break;
    case MirrorGroup:
        text = "Mirror Group " + GetAttribute(hw->MirrorGroupAttrNumber);
        break;
    case ParityGroup:
        text = "Parity Group " + GetAttribute(hw->ParityGroupAttrNumber);
        break;
    case Port:
        text = "Port " + GetAttribute(hw->PortAttrName);
        break;
    default:
        text = "<" + GetAttribute(hw->AttrType) + ">";
        break;
    }
    const DeviceBase* host = GetHost();
    if (host != nullptr && host != this) {
        text += " (" + host->GetDescription() + ")";
    }
    MakePrintable(text);
    return text;
}

std::string DeviceBase::PrintDetails() const
{
    std::string text = GetDescription();
    StorageApiInterface* hw = GetHwInterface();
    const DeviceType type = GetDeviceType(*this);
    if (hw != nullptr && type != Unknown) {
        text += "\n";
        KindBlock(*this, type, hw, text);
    }
    MakePrintable(text);
    return text;
}

void DeviceBase::RenderTree(std::string& output, std::string& indent) const
{
    output += indent;
    output += ReplaceAll(TrimRight(PrintDetails()), "\n", "\n" + indent);
    output += "\n";
    if (!associates_.empty()) {
        output += indent + "===== ASSOCIATES =====\n";
        for (const DeviceBase* associate : associates_) {
            output += indent;
            output += ReplaceAll(TrimRight(associate->GetDescription()), "\n", "\n" + indent);
            output += "\n";
        }
        output += indent + "=== END ASSOCIATES ===\n";
    }
    indent += "\t";
    for (const DeviceBase* child : children_) {
        child->RenderTree(output, indent);
    }
    indent.erase(indent.size() - 1);
}

void DeviceBase::PrintTree(std::string& output) const
{
    output.clear();
    output.reserve(1024 * static_cast<std::size_t>(CountNodes()));
    std::string indent;
    RenderTree(output, indent);
}

} // namespace hal
