// Device types, per-kind attributes and health checks of tree nodes.
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"

#include <algorithm>

// Compares whole strings exactly, so spacing and case must match; an empty list yields false.
bool ListContainsString(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& entry : list) {
        if (entry == text) {
            return true;
        }
    }
    return false;
}

namespace hal {

namespace {

// Names which string member of an interface holds an attribute name or value. The tables store
// these pointers, and each call resolves them against the node's own interface with hw->*.
typedef std::string StorageApiInterface::*Identifier;

// Nothing but white space.
bool IsBlank(const std::string& text)
{
    // An empty string counts as blank, since all_of holds on an empty range.
    return std::all_of(text.begin(), text.end(), IsSpace);
}

bool IsDriveKind(DeviceType type)
{
    return type == PhysicalDrive || type == PhysicalDrive4Kn || type == NonVelaDrive;
}

// The status attribute and its healthy value of the kinds that have one
// (controllers compose theirs).
bool StatusIdentifiers(DeviceType type, Identifier& status, Identifier& healthy)
{
    // Returns false for kinds not listed, which includes Controller, MirrorGroup, ParityGroup,
    // Port and Unknown. For those, the outputs are left unchanged.
    switch (type) {
    case Expander:
        status = &StorageApiInterface::ExpanderAttrStatus;
        healthy = &StorageApiInterface::ExpanderAttrStatusValueOk;
        return true;
    case SEP:
        status = &StorageApiInterface::SEPAttrStatus;
        healthy = &StorageApiInterface::SEPAttrStatusValueOk;
        return true;
    case Enclosure:
        status = &StorageApiInterface::EnclosureAttrStatus;
        healthy = &StorageApiInterface::EnclosureAttrStatusValueOk;
        return true;
    case PhysicalDrive:
    case PhysicalDrive4Kn:
    case NonVelaDrive:
        status = &StorageApiInterface::PhysicalDriveAttrStatus;
        healthy = &StorageApiInterface::PhysicalDriveAttrStatusValueOk;
        return true;
    case DriveCage:
        status = &StorageApiInterface::DriveCageAttrStatus;
        healthy = &StorageApiInterface::DriveCageAttrStatusValueOk;
        return true;
    case GenericHba:
    case CsmiHba:
    case NvmeHba:
        status = &StorageApiInterface::HbaAttrStatus;
        healthy = &StorageApiInterface::HbaAttrStatusValueOk;
        return true;
    case Array:
        status = &StorageApiInterface::ArrayAttrStatus;
        healthy = &StorageApiInterface::ArrayAttrStatusValueOk;
        return true;
    case Lun:
        status = &StorageApiInterface::LunAttrStatus;
        healthy = &StorageApiInterface::LunAttrStatusValueOk;
        return true;
    default:
        return false;
    }
}

} // namespace

// Without an interface the node is Unknown. Otherwise its type attribute is compared with each
// table entry in order, and the first equal text decides the kind. If two interface members hold
// the same text, the earlier entry wins: HbaAttrNameType is tried before CtrlAttrNameType.
DeviceType GetDeviceType(const DeviceBase& node)
{
    StorageApiInterface* hw = node.GetHwInterface();
    if (hw == nullptr) {
        return Unknown;
    }
    static const struct {
        Identifier kind;
        DeviceType type;
    } kKinds[] = {
        {&StorageApiInterface::HbaAttrNameType, GenericHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueGeneric, GenericHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueCsmi, CsmiHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueNVMe, NvmeHba},
        {&StorageApiInterface::CtrlAttrNameType, Controller},
        {&StorageApiInterface::ExpanderAttrNameType, Expander},
        {&StorageApiInterface::EnclosureAttrNameType, Enclosure},
        {&StorageApiInterface::DriveCageAttrNameType, DriveCage},
        {&StorageApiInterface::PhysicalDriveAttrNameType, PhysicalDrive},
        {&StorageApiInterface::SEPAttrNameType, SEP},
        {&StorageApiInterface::NonVelaDriveAttrNameType, NonVelaDrive},
        {&StorageApiInterface::PhysicalDrive4knAttrNameType, PhysicalDrive4Kn},
        {&StorageApiInterface::ArrayAttrNameType, Array},
        {&StorageApiInterface::LunAttrNameType, Lun},
        {&StorageApiInterface::MirrorGroupAttrNameType, MirrorGroup},
        {&StorageApiInterface::ParityGroupAttrNameType, ParityGroup},
        {&StorageApiInterface::PortAttrNameType, Port},
    };
    // Asked for again and again while the tree is built and read: the text
    // is read into storage kept for the next call.
    thread_local std::string type;
    node.ReadAttribute(hw->AttrType, type);
    for (const auto& kind : kKinds) {
        if (type == hw->*(kind.kind)) {
            return kind.type;
        }
    }
    return Unknown;
}

// Controllers and all three HBA kinds count as hosts.
bool IsHostKind(DeviceType type)
{
    return type == Controller || type == GenericHba || type == CsmiHba || type == NvmeHba;
}

// Built once on first use and returned by reference. ListContainsString compares exactly, so each
// spelling of a product name must appear as its own entry.
const std::vector<std::string>& ZoningSensitiveSepProducts()
{
    static const std::vector<std::string> kProducts = {
        "Melk 26 Disk Enclosure",
        "Vela Brunvik 42",
        "VelaBrunvik42",
        "Vela Brunvik 46",
        "VelaBrunvik46",
        "Kestrel-24",
        "Osprey-12",
    };
    return kProducts;
}

// Controllers and every HBA kind read the same controller firmware attribute. Kinds not listed,
// and nodes without an interface, give an empty string.
std::string DeviceBase::GetFirmwareVersion() const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return "";
    }
    switch (GetDeviceType(*this)) {
    case Expander:
        return GetAttribute(hw->ExpanderAttrFirmware);
    case SEP:
        return GetAttribute(hw->SEPAttrFirmware);
    case Enclosure:
        return GetAttribute(hw->EnclosureAttrFirmware);
    case PhysicalDrive:
    case PhysicalDrive4Kn:
    case NonVelaDrive:
        return GetAttribute(hw->PhysicalDriveAttrFirmware);
    case DriveCage:
        return GetAttribute(hw->DriveCageAttrFirmware);
    case GenericHba:
    case CsmiHba:
    case NvmeHba:
    case Controller:
        return GetAttribute(hw->CtrlAttrFirmware);
    default:
        return "";
    }
}

std::string DeviceBase::GetModel() const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return "";
    }
    switch (GetDeviceType(*this)) {
    case SEP:
        return GetAttribute(hw->SEPAttrProduct);
    case Enclosure:
        return GetAttribute(hw->EnclosureAttrMarketName);
    case PhysicalDrive:
    case PhysicalDrive4Kn:
    case NonVelaDrive: {
        // "VENDOR   MODEL" yields the model number.
        const std::string model = GetAttribute(hw->PhysicalDriveAttrModel);
        // Everything from the first blank onward is trimmed. For example, "VENDOR   X123" gives
        // "X123", while a text with no blank is returned whole.
        const std::size_t blank = model.find(' ');
        if (blank == std::string::npos) {
            return model;
        }
        return Trim(model.substr(blank));
    }
    case GenericHba:
    case CsmiHba:
    case NvmeHba:
        return GetAttribute(hw->HbaAttrMarketName);
    case Controller:
        return GetAttribute(hw->CtrlAttrMarketName);
    default:
        return "";
    }
}

// For example, an 8-character id "12345678" becomes "56781234". Ids of any other length are
// returned trimmed but unchanged. Kinds without a listed case fall back to GetModel.
std::string DeviceBase::GetProductId() const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return "";
    }
    switch (GetDeviceType(*this)) {
    case GenericHba:
    case CsmiHba:
    case NvmeHba:
        return GetAttribute(hw->HbaAttrPciDeviceID);
    case Controller: {
        // The subsystem id's two 4-digit halves swapped.
        const std::string id = Trim(GetAttribute(hw->CtrlAttrSubSystemIdHex));
        if (id.size() == 8) {
            return id.substr(4) + id.substr(0, 4);
        }
        return id;
    }
    default:
        return GetModel();
    }
}

// Empty for anything but a controller. A blank or healthy status is returned as read. Any other
// status gets state and cache lines appended, which lets callers display a single text.
std::string DeviceBase::GetControllerStatus() const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr || GetDeviceType(*this) != Controller) {
        return "";
    }
    std::string status = GetAttribute(hw->CtrlAttrStatus);
    if (!IsBlank(status) && status != hw->CtrlAttrStatusValueOk) {
        status += "\n";
        status += "State:              " + GetAttribute(hw->CtrlAttrState) + "\n";
        status += "Cache Status:       " + GetAttribute(hw->CtrlCacheAttrStatus) + "\n";
        status += "Cache State:        " + GetAttribute(hw->CtrlCacheAttrState);
    }
    return status;
}

// The reason is cleared first, so a node without an interface yields false with an empty reason.
// An Unknown kind passes but carries "UNKNOWN DEVICE". Group and port kinds, and kinds with no
// status attribute, always pass.
bool DeviceBase::IsStatusOk(std::string& reason) const
{
    reason.clear();
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return false;
    }
    const DeviceType type = GetDeviceType(*this);
    switch (type) {
    case Unknown:
        reason = "UNKNOWN DEVICE";
        return true;
    case MirrorGroup:
    case ParityGroup:
    case Port:
        return true;
    case Controller:
        reason = Trim(GetControllerStatus());
        // The composed text has extra lines only when the status is unhealthy, so after trimming,
        // a healthy controller compares equal to the OK value.
        return IsBlank(reason) || reason == hw->CtrlAttrStatusValueOk;
    default:
        break;
    }
    Identifier status = nullptr;
    Identifier healthy = nullptr;
    if (!StatusIdentifiers(type, status, healthy)) {
        return true;
    }
    ReadAttribute(hw->*status, reason);
    if (IsBlank(reason) || reason == hw->*healthy) {
        return true;
    }
    // A drive reporting predictive failure still counts as OK, and the reason keeps that status
    // text. Any other unhealthy status fails with its text as the reason.
    return IsDriveKind(type) && reason == hw->PhysicalDriveAttrStatusValuePredictiveFailure;
}

bool DeviceBase::IsStatusOk() const
{
    std::string reason;
    return IsStatusOk(reason);
}

// Walks up from the parent but stops before the topmost node, the one with no parent, so the root
// is never checked. The reason comes from the last ancestor checked: the failing one, or the last
// one on success.
bool DeviceBase::AreParentsStatusOk(std::string& reason) const
{
    for (const DeviceBase* ancestor = GetParent(); ancestor != nullptr && ancestor->GetParent() != nullptr;
         ancestor = ancestor->GetParent()) {
        if (!ancestor->IsStatusOk(reason)) {
            return false;
        }
    }
    return true;
}

bool DeviceBase::AreParentsStatusOk() const
{
    std::string reason;
    return AreParentsStatusOk(reason);
}

// Stops at the first associate that fails, which leaves that associate's reason in place.
bool DeviceBase::AreAssociatesStatusOk(std::string& reason) const
{
    for (const DeviceBase* associate : associates_) {
        if (!associate->IsStatusOk(reason)) {
            return false;
        }
    }
    return true;
}

bool DeviceBase::AreAssociatesStatusOk() const
{
    std::string reason;
    return AreAssociatesStatusOk(reason);
}

// Port associates are skipped. For every other associate, both its own associates and its children
// are checked, and the walk stops at the first failure.
bool DeviceBase::AreAttachedToAssociatesStatusOk(std::string& reason) const
{
    for (const DeviceBase* associate : associates_) {
        if (associate->IsType(Port)) {
            continue;
        }
        for (const DeviceSet* attached : {&associate->associates_, &associate->children_}) {
            for (const DeviceBase* node : *attached) {
                if (!node->IsStatusOk(reason)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool DeviceBase::AreAttachedToAssociatesStatusOk() const
{
    std::string reason;
    return AreAttachedToAssociatesStatusOk(reason);
}

// SEPs are judged by their status alone. A controller with an unhealthy status still passes unless
// its state is communication error or not recognized. All other kinds pass with the reason
// "UNKNOWN DEVICE".
bool DeviceBase::IsHostStatusOk(std::string& reason) const
{
    reason.clear();
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return false;
    }
    switch (GetDeviceType(*this)) {
    case SEP:
        ReadAttribute(hw->SEPAttrStatus, reason);
        return IsBlank(reason) || reason == hw->SEPAttrStatusValueOk;
    case Controller: {
        reason = Trim(GetControllerStatus());
        const std::string state = GetAttribute(hw->CtrlAttrState);
        if (IsBlank(reason) || reason == hw->CtrlAttrStatusValueOk) {
            return true;
        }
        return state != hw->CtrlAttrStateValueCommunicationError && state != hw->CtrlAttrStateValueNotRecognized;
    }
    default:
        reason = "UNKNOWN DEVICE";
        return true;
    }
}

bool DeviceBase::IsHostStatusOk() const
{
    std::string reason;
    return IsHostStatusOk(reason);
}

// Nodes that are not SEPs, and nodes without an interface, pass with the reason "UNKNOWN DEVICE".
// An SEP whose product is not in the zoning-sensitive list passes without touching the reason.
bool DeviceBase::IsSepZoningAllowed(std::string& reason) const
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr || GetDeviceType(*this) != SEP) {
        reason = "UNKNOWN DEVICE";
        return true;
    }
    if (!ListContainsString(ZoningSensitiveSepProducts(), GetAttribute(hw->SEPAttrProduct))) {
        return true;
    }
    // As in AreParentsStatusOk, the topmost node is skipped. The first ancestor whose zoning
    // attribute equals the true value refuses, and the reason then holds that attribute text.
    for (const DeviceBase* ancestor = GetParent(); ancestor != nullptr && ancestor->GetParent() != nullptr;
         ancestor = ancestor->GetParent()) {
        ancestor->ReadAttribute(hw->CtrlAttrZoningEnabled, reason);
        if (reason == hw->CtrlAttrZoningEnabledTrue) {
            return false;
        }
    }
    return true;
}

// Unlike the overload taking a reason, a node without an interface yields false here.
bool DeviceBase::IsSepZoningAllowed() const
{
    if (GetHwInterface() == nullptr) {
        return false;
    }
    std::string reason;
    return IsSepZoningAllowed(reason);
}

} // namespace hal
