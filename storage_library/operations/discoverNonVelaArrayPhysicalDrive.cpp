#include "storage_library/operations/discoverNonVelaArrayPhysicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveAttributePublishers.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <set>

namespace Operations {

namespace {

namespace SysMod = Core::SysMod;

constexpr unsigned char PHYSICAL_DRIVES = 0;
constexpr unsigned char EXPANDERS = 5;
constexpr unsigned char SEPS = 6;

// The SAS address of a CSMI id: the device's own, or that of the expander
// it hangs from. The port numbers of the two ids are not compared: a
// device's parent id carries the expander phy it is attached to, the
// expander's own id the adapter phy it is reached through.
std::string ownKey(const std::string& address)
{
    return SysMod::AddressPolicy::addressTextB(address);
}

std::string parentKey(const std::string& address)
{
    return SysMod::AddressPolicy::csmiTextA(address);
}

typedef Common::shared_ptr<Schema::NonVelaArrayPhysicalDrive> DrivePtr;

DrivePtr makeDrive(const std::string& address, const std::string& parentAddress)
{
    return DrivePtr(new Schema::NonVelaArrayPhysicalDrive(address, parentAddress));
}

} // namespace

DiscoverNonVelaArrayPhysicalDrive::DiscoverNonVelaArrayPhysicalDrive()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverNonVelaArrayPhysicalDrive::nameImpl() const
{
    return OPERATION_DISCOVER_NON_VELAARRAY_PHYSICAL_DRIVES;
}

Common::shared_ptr<Core::Filter> DiscoverNonVelaArrayPhysicalDrive::pFilterImpl() const
{
    return sharedFilter<DiscoverNonVelaArrayPhysicalDriveFilter>();
}

Core::FilterReturn DiscoverNonVelaArrayPhysicalDriveFilter::filterImpl(Common::shared_ptr<Core::Device> device)
{
    Core::FilterReturn verdict;
    const Core::DevicePtr controller = findParentController(device);
    if (controller && controller->hasAttribute(ATTR_NAME_MARKETING_NAME) &&
        Common::toUpper(controller->getAttributeString(ATTR_NAME_MARKETING_NAME)).find("MEGARAID") !=
            std::string::npos) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED);
        verdict.setUnavailableComment("KIVOAPI doesn't know how to talk to MegaRAID controllers");
    }
    return verdict;
}

Core::OperationReturn DiscoverNonVelaArrayPhysicalDrive::visit(Schema::HostBusAdapter& adapter)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const std::string& address = adapter.getAddress();
    if (!adapter.attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)) {
        const bool nvme = adapter.attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_NVME);
        return discoverAdapterDrives(adapter, address, nvme);
    }
    SysMod::PhysicalDeviceMap devices(address);
    std::set<std::string> expanders;
    for (auto it = devices.begin(EXPANDERS); it != devices.end(EXPANDERS); ++it) expanders.insert(ownKey(*it));
    // Expanders that carry an enclosure processor: their drives are the
    // enclosure's.
    std::set<std::string> enclosureExpanders;
    for (auto it = devices.begin(SEPS); it != devices.end(SEPS); ++it) {
        const std::string key = parentKey(*it);
        if (expanders.count(key) != 0) enclosureExpanders.insert(key);
    }
    for (auto it = devices.begin(PHYSICAL_DRIVES); it != devices.end(PHYSICAL_DRIVES); ++it) {
        if (enclosureExpanders.count(parentKey(*it)) != 0) continue;
        DrivePtr drive = makeDrive(*it, *it);
        if (publishSCSIDrive(*drive, false)) publishDevice(adapter, drive);
    }
    return result;
}

Core::OperationReturn DiscoverNonVelaArrayPhysicalDrive::discoverAdapterDrives(Core::Device& adapter,
                                                                               const std::string& adapterAddress,
                                                                               bool nvme)
{
    const Common::list<std::string> disks = readIDEChannelList(adapterAddress);
    for (const std::string& disk : disks) discoverDrive(adapter, disk, nvme, adapterAddress);
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void DiscoverNonVelaArrayPhysicalDrive::discoverDrive(Core::Device& adapter, const std::string& diskAddress, bool nvme,
                                                      const std::string& adapterAddress)
{
    const std::string busType = SysMod::GetTransportAddressField(diskAddress, SysMod::TA_BUS_TYPE);
    if (busType == "NVME") nvme = true;
    const bool scsi = busType == "SCSI";
    const bool ata = busType == "SCSIPT" || busType == "ATA";
    if (!nvme && !scsi && !ata) return;

    DrivePtr drive = makeDrive(diskAddress, adapterAddress);
    bool publish = false;
    if (nvme) {
        publish = publishNVMeDrive(adapter.GetSharedSelf(), *drive, diskAddress) || publishSCSIDrive(*drive, true);
    } else if (scsi) {
        publish = publishSCSIDrive(*drive, false);
    } else {
        publish = publishATADrive(*drive);
    }
    if (publish) publishDevice(adapter, drive);
}

Core::OperationReturn DiscoverNonVelaArrayPhysicalDrive::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Schema::StorageEnclosure::AddressList addresses = enclosure.GetDriveAddresses();
    for (const std::string& address : addresses) {
        DrivePtr drive = makeDrive(address, address);
        if (publishSCSIDrive(*drive, false)) enclosure.AddDevice(drive);
    }
    return result;
}

} // namespace Operations
