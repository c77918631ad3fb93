/*
 * Starts the storage library, enables a fixed list of (device type, operation) pairs, and resolves
 * hal ids to library devices below a root fetched once at construction. Every look-up begins in
 * FindLibraryDevice, where the empty id means the root and any other id is a unique-id search from
 * it; the ancestor searches then walk parent links from that device. Refresh, reenumerate and the
 * status and id queries hold the interface lock, while the look-ups themselves take none. The
 * status queries ask the sysmod layer about a device's address only when the device is a concrete
 * SCSI device.
 */
#include "os_common/hal/storageApiKivo.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/installer/engineeringLogSink.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/logging/printInterface.h"
#include "os_common/threads/commonLock.h"
#include "os_common/ui/optionParser.h"
#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/outputStream.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <optional>

namespace hal {

namespace {

// Sized by kAllowListSize, so a row beyond the 37 fails to compile. Operations are enabled per
// device type, so an operation repeated for another type needs its own row. InitializeLibrary
// enables the rows in order.
const StorageApiKivo::AllowedOperation kAllowList[StorageApiKivo::kAllowListSize] = {
    {ATTR_VALUE_TYPE_MOD_ROOT, OPERATION_DISCOVER_ARRAY_CONTROLLERS},
    {ATTR_VALUE_TYPE_MOD_ROOT, OPERATION_DISCOVER_HOST_BUS_ADAPTERS},
    {ATTR_VALUE_TYPE_MOD_ROOT, OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_READ_ARRAY_CONTROLLER_INFO},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_ASSOCIATION_ARRAY_CONTROLLER_PHYSICAL_DRIVE},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_STORAGE_ENCLOSURES},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_ARRAYS},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_EXPANDERS},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_PHYSICAL_DRIVES},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_PORTS},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_READ_BMIC_COMMAND},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_BMIC_COMMAND},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_FLASH_SEP_FIRMWARE},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE},
    {ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_WRITE_SCSI_COMMAND},
    {ATTR_VALUE_TYPE_HBA, OPERATION_DISCOVER_STORAGE_ENCLOSURES},
    {ATTR_VALUE_TYPE_HBA, OPERATION_DISCOVER_NON_VELAARRAY_PHYSICAL_DRIVES},
    {ATTR_VALUE_TYPE_HBA, OPERATION_WRITE_FLASH_SEP_FIRMWARE},
    {ATTR_VALUE_TYPE_PORT, OPERATION_ASSOCIATION_PORT_DEVICE},
    {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_SEPS},
    {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_EXPANDERS},
    {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_DRIVE_CAGES},
    {ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_NON_VELAARRAY_PHYSICAL_DRIVES},
    {ATTR_VALUE_TYPE_DRIVE_CAGE, OPERATION_DISCOVER_PHYSICAL_DRIVES},
    {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_READ_PHYSICAL_DRIVE_INFO},
    {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE},
    {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_READ_SCSI_COMMAND},
    {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_WRITE_SCSI_COMMAND},
    {ATTR_VALUE_TYPE_PHYSICAL_DRIVE, OPERATION_SEND_ATA_COMMAND},
    {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, OPERATION_WRITE_SCSI_COMMAND},
    {ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE, OPERATION_SEND_ATA_COMMAND},
    {ATTR_VALUE_TYPE_ARRAY, OPERATION_READ_ARRAY_INFO},
    {ATTR_VALUE_TYPE_ARRAY, OPERATION_DISCOVER_LOGICAL_DRIVES},
    {ATTR_VALUE_TYPE_ARRAY, OPERATION_ASSOCIATION_ARRAY_PHYSICAL_DRIVE},
    {ATTR_VALUE_TYPE_LOGICAL_DRIVE, OPERATION_READ_LOGICAL_DRIVE_INFO},
    {ATTR_VALUE_TYPE_LOGICAL_DRIVE, OPERATION_READ_EXPAND_REBUILD_INFO},
};

} // namespace

const std::string& StorageApiKivo::UniqueIdName()
{
    // Built on the first call; C++ makes that initialization thread-safe, and the reference stays
    // valid for the whole program, so callers may keep it.
    static const std::string name(ATTR_NAME_UNIQUE_ID);
    return name;
}

const StorageApiKivo::AllowedOperation* StorageApiKivo::AllowList()
{
    return kAllowList;
}

StorageApiKivo::StorageApiKivo()
{
    ApplyTranslationTable();
    // The library is initialized and its operations enabled before getRoot, so root_ comes from a
    // started library.
    InitializeLibrary();
    root_ = Core::DeviceFactory().getRoot();
}

StorageApiKivo::~StorageApiKivo()
{
    // Drops the adapter's hold on the root in the destructor body, before the remaining members
    // are destroyed.
    root_.reset();
}

void StorageApiKivo::InitializeLibrary()
{
    Core::initialize(false, false);
    // Registration comes before the allow-list loop at the end, which enables registered
    // operations by device type.
    Core::OperationRegistry::registerOperations();
    Core::OperationRegistry::registerFlashOperations();

    const OptionParser* options = VelaComponent::LibraryContext::GetOptionParser();
    // A null parser, an unknown option or an option not given all leave verbose tracing off.
    if (options != nullptr && options->FindOption("api-verbose-log") >= 0 && options->IsGiven("api-verbose-log")) {
        const std::string argument = options->GetArgument("api-verbose-log");
        // The argument is read as hexadecimal, so "1f" gives the mask 31.
        const int mask = StringToInt(argument, 16);
        if (PrintInterface* log = VelaComponent::GetEngineeringLogSink()) {
            log->Printf("Debug Mask option: %s\n", argument.c_str());
        }
        const std::string path = VelaComponent::LibraryContext::GetVerboseLogPath();
        Common::shared_ptr<Common::OutputStream> stream(new Common::OutputStreamToFile(path.c_str(), true));
        // Trace receives the shared stream, so the file stays open after this scope ends.
        Common::Trace().addStream(mask, stream);
    }

    for (std::size_t index = 0; index < kAllowListSize; ++index) {
        Core::OperationRegistry::enableOperation(kAllowList[index].deviceType, kAllowList[index].operation);
    }
}

// The empty id returns root_ even when root_ is empty. Any other id returns the first device whose
// unique id matches, or an empty pointer when there is no root or no match.
Core::DevicePtr StorageApiKivo::FindLibraryDevice(const std::string& id)
{
    if (id.empty()) {
        return root_;
    }
    if (!root_) {
        return Core::DevicePtr();
    }
    return Core::DeviceFinder::findFirstByUniqueId(root_, id);
}

Core::DevicePtr StorageApiKivo::FindAncestorOfType(const std::string& id, const std::string& type)
{
    Core::DevicePtr current = FindLibraryDevice(id);
    // Resolved once before the walk; the reference is to table text or to AttrType itself, both of
    // which outlive the loop.
    const std::string& typeName = TranslatedName(AttrType);
    // Filled by LibraryAttributeView only when the library renders the value. Each view is
    // compared before the next call reuses this buffer.
    std::string spare;
    // Starts at the device itself, so a device of the requested type is its own answer.
    while (current) {
        if (LibraryAttributeView(current, typeName, spare) == type) {
            return current;
        }
        if (!current->HasParent()) {
            return Core::DevicePtr();
        }
        current = current->GetParent();
    }
    // Reached only when the id resolved to no device, so this is an empty pointer.
    return current;
}

Core::DevicePtr StorageApiKivo::FindControllerParent(const std::string& id)
{
    // One walk up answers both: the nearest array controller wherever it is,
    // else the nearest host bus adapter.
    const std::string& typeName = TranslatedName(AttrType);
    // Set once a host bus adapter is passed (an empty pointer is made only
    // when none is).
    std::optional<Core::DevicePtr> parent;
    Core::DevicePtr current = FindLibraryDevice(id);
    std::string spare;
    while (current) {
        const std::string_view type = LibraryAttributeView(current, typeName, spare);
        // A controller anywhere up the chain wins, even above an HBA. For drive → HBA →
        // controller, the controller is returned.
        if (type == CtrlAttrNameType) {
            return current;
        }
        // Only the first HBA met is kept, which is the one nearest the device.
        if (!parent && type == HbaAttrNameType) {
            parent = current;
        }
        if (!current->HasParent()) {
            // Breaks instead of returning, so an HBA passed lower down can still be the answer.
            break;
        }
        current = current->GetParent();
    }
    if (parent) {
        return *parent;
    }
    if (PrintInterface* log = VelaComponent::GetEngineeringLogSink()) {
        log->Printf("Failed to find a controller parent for device %s\n", id.c_str());
    }
    return Core::DevicePtr();
}

void StorageApiKivo::RefreshLibraryDevice(Core::DevicePtr device)
{
    // The lock is taken before the null check, and RAII releases it when the throw leaves the
    // method.
    CommonLock lock(this);
    if (!device) {
        // An unknown id reaches here through RefreshDevice as an empty pointer and raises this
        // exception.
        VELA_THROW(FailedInitializeLibraryException);
    }
    device->Refresh();
}

void StorageApiKivo::ReenumerateLibraryDevice(Core::DevicePtr device)
{
    CommonLock lock(this);
    if (!device) {
        VELA_THROW(FailedInitializeLibraryException);
    }
    // A default-constructed predicate is passed on to the library's reenumeration.
    Core::Device::ReenumeratePredicate predicate;
    device->Reenumerate(predicate);
}

void StorageApiKivo::ResetUnidentifiedGenericHbas(Core::DevicePtr root)
{
    // Only the root's direct children are examined; deeper HBAs are left alone.
    if (!root) {
        return;
    }
    const std::string& adapterType = TranslatedName(HbaAttrAdapterType);
    const std::string& subsystemId = TranslatedName(HbaAttrSubsystemID);
    // The children are copied first, so the resets run over a snapshot and not over the live child
    // range.
    Core::DeviceList children;
    for (auto child = root->ChildrenBegin(); child != root->ChildrenEnd(); ++child) {
        children.push_back(*child);
    }
    std::string spare;
    for (const Core::DevicePtr& child : children) {
        // Both conditions must hold. A generic adapter reporting subsystem id "0" is reset; one
        // reporting "3" is kept.
        if (LibraryAttributeView(child, adapterType, spare) == HbaAttrAdapterTypeValueGeneric &&
            StringToInt(GetLibraryAttributeText(child, subsystemId), 10) == 0) {
            child->Reset();
        }
    }
}

void StorageApiKivo::RefreshDeviceTree()
{
    RefreshLibraryDevice(root_);
}

void StorageApiKivo::RefreshDevice(const std::string& id)
{
    RefreshLibraryDevice(FindLibraryDevice(id));
}

void StorageApiKivo::ReenumerateDeviceTree()
{
    ReenumerateLibraryDevice(root_);
    // Runs after reenumeration, so the reset sees the freshly enumerated top-level devices.
    ResetUnidentifiedGenericHbas(root_);
}

void StorageApiKivo::ReenumerateDevice(const std::string& id)
{
    ReenumerateLibraryDevice(FindLibraryDevice(id));
}

bool StorageApiKivo::DeviceExists(const std::string& id)
{
    // The empty id counts as existing whenever root_ is set.
    return static_cast<bool>(FindLibraryDevice(id));
}

void StorageApiKivo::BeginCommandPass()
{
    Core::SysMod::BeginCommandPass();
}

void StorageApiKivo::BeginInventoryPass()
{
    Core::SysMod::BeginCommandPass();
    // An inventory pass is a command pass that also keeps the answers.
    Core::SysMod::KeepAnswers(true);
}

bool StorageApiKivo::MarkFlashCommands(bool flash)
{
    return Core::SysMod::MarkFlashCommands(flash);
}

bool StorageApiKivo::IsNotAnswering(const std::string& id)
{
    CommonLock lock(this);
    const Core::DevicePtr device = FindLibraryDevice(id);
    const auto* scsi = device ? dynamic_cast<const ConcreteSCSIDevice*>(device.get()) : nullptr;
    // Unknown ids and devices that are not concrete SCSI devices both give false.
    return scsi != nullptr && Core::SysMod::HasAddressNotAnswered(scsi->getAddress());
}

unsigned StorageApiKivo::UnreadParts(const std::string& id)
{
    CommonLock lock(this);
    const Core::DevicePtr device = FindLibraryDevice(id);
    const auto* scsi = device ? dynamic_cast<const ConcreteSCSIDevice*>(device.get()) : nullptr;
    // A device without a SCSI address reports 0 unread parts.
    return scsi != nullptr ? Core::SysMod::UnreadParts(scsi->getAddress()) : 0;
}

long StorageApiKivo::ListedCount(const std::string& id, unsigned part)
{
    CommonLock lock(this);
    const Core::DevicePtr device = FindLibraryDevice(id);
    const auto* scsi = device ? dynamic_cast<const ConcreteSCSIDevice*>(device.get()) : nullptr;
    // -1 separates "no SCSI device" from a real count of zero. The part number is passed through
    // as the enum's value.
    return scsi != nullptr
               ? Core::SysMod::ListedCount(scsi->getAddress(), static_cast<Core::SysMod::UnreadPart>(part))
               : -1;
}

bool StorageApiKivo::OffersBackgroundActivityPause(const std::string& id)
{
    // The operation is enabled for the controller's kind (available now or
    // not): only then does the controller take the pause.
    CommonLock lock(this);
    const Core::DevicePtr device = FindLibraryDevice(id);
    // An unknown id gives false. An operation that is enabled but currently unavailable still
    // counts as offered.
    return device && (device->HasOperation(OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE) ||
                      device->IsOperationUnavailable(OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE));
}

// Inserts into the caller's set without clearing it, so repeated calls accumulate and duplicate
// ids collapse. A device with no unique id contributes "".
void StorageApiKivo::CollectChildIds(const std::string& id, const std::string& type, std::set<std::string>& ids)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return;
    }
    // An empty type lists only direct children, not the whole subtree.
    if (type.empty()) {
        for (auto child = device->ChildrenBegin(); child != device->ChildrenEnd(); ++child) {
            ids.insert(GetLibraryAttributeText(*child, UniqueIdName()));
        }
        return;
    }
    Core::DeviceFinder finder(device);
    // The type text is matched as given, under the library's type attribute name, with no
    // translation applied.
    finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, type));
    Core::DeviceList found;
    // Searches downward from the device, so matches may sit at any depth.
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    for (const Core::DevicePtr& match : found) {
        ids.insert(GetLibraryAttributeText(match, UniqueIdName()));
    }
}

void StorageApiKivo::GetChildIds(const std::string& id, const std::string& type, std::set<std::string>& ids)
{
    // Appends to the caller's set; the returning overload starts from an empty one.
    CollectChildIds(id, type, ids);
}

std::set<std::string> StorageApiKivo::GetChildIds(const std::string& id, const std::string& type)
{
    std::set<std::string> ids;
    CollectChildIds(id, type, ids);
    return ids;
}

void StorageApiKivo::CollectAssociatedIds(const std::string& id, std::set<std::string>& ids)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return;
    }
    // Every device of every association is added, so a device shared by two associations appears
    // once.
    for (auto association = device->AssociationsBegin(); association != device->AssociationsEnd(); ++association) {
        for (auto member = (*association)->devicesBegin(); member != (*association)->devicesEnd(); ++member) {
            ids.insert(GetLibraryAttributeText(*member, UniqueIdName()));
        }
    }
}

void StorageApiKivo::GetAssociatedIds(const std::string& id, std::set<std::string>& ids)
{
    // Adds to whatever the set already holds.
    CollectAssociatedIds(id, ids);
}

std::set<std::string> StorageApiKivo::GetAssociatedIds(const std::string& id)
{
    std::set<std::string> ids;
    CollectAssociatedIds(id, ids);
    return ids;
}

} // namespace hal
