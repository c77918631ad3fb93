#include "storage_library/operations/discoverNonVelaArrayPhysicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/driveAttributePublishers.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/unreadDevice.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

#include <set>

namespace Operations {

namespace {

namespace SysMod = Core::SysMod;

constexpr unsigned char PHYSICAL_DRIVES = 0;

// The device's own SAS address in its CSMI id.
std::string ownKey(const std::string& address)
{
    return SysMod::AddressPolicy::addressTextB(address);
}

// The drives the adapter's enclosures of this pass carry, and their
// enclosure processors, by SAS address: their own visit publishes them. An
// enclosure the pass has not found again is marked deleted and carries none.
std::set<std::string> enclosureDevices(Core::Device& adapter)
{
    std::set<std::string> devices;
    for (auto child = adapter.ChildrenBegin(); child != adapter.ChildrenEnd(); ++child) {
        const auto* enclosure = dynamic_cast<const Schema::StorageEnclosure*>(child->get());
        if (enclosure == nullptr || (*child)->IsDeleted()) continue;
        for (const std::string& drive : enclosure->GetDriveAddresses()) devices.insert(ownKey(drive));
        const Core::DevicePtr sep = enclosure->GetSEP();
        if (sep && sep->hasAttribute(ATTR_NAME_WWID)) devices.insert(sep->getAttributeString(ATTR_NAME_WWID));
    }
    return devices;
}

typedef Common::shared_ptr<Schema::NonVelaArrayPhysicalDrive> DrivePtr;

DrivePtr makeDrive(const std::string& address, const std::string& parentAddress)
{
    return DrivePtr(new Schema::NonVelaArrayPhysicalDrive(address, parentAddress));
}

// A drive the walk listed is published where it belongs, or, when it does
// not answer its INQUIRY, named on the adapter as a device that could not
// be read. A drive whose identification page gave no WWID takes the SAS
// address the adapter reported for it, as the enclosure processors it
// reaches do: it is still told apart from the others. A drive read here
// that an earlier walk of the pass could not read is no longer named as
// unread: the drive itself names it.
void publishWalkDrive(Core::DevicePublisher& publisher, Core::Device& place, Core::Device& adapter,
                      const std::string& address)
{
    DrivePtr drive = makeDrive(address, address);
    if (publishSCSIDrive(*drive, false)) {
        if (!drive->hasAttribute(ATTR_NAME_WWID)) {
            drive->setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_WWID, ownKey(address)), false);
        }
        const Core::DevicePtr unread = Schema::MakeUnreadSasDeviceOn(adapter, ownKey(address));
        for (auto child = adapter.ChildrenBegin(); child != adapter.ChildrenEnd(); ++child) {
            if (unread->Equals(**child)) {
                publisher.unpublishDevice(adapter, *child);
                break;
            }
        }
        publisher.publishDevice(place, drive);
    } else {
        publisher.publishDevice(adapter, Schema::MakeUnreadSasDeviceOn(adapter, ownKey(address)));
    }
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
    // The enclosure discovery ran before on this adapter, over a walk of its
    // own. Which drives are an enclosure's is taken from the enclosures it
    // made, not from the SEPs of this walk: a SEP that answers one walk and
    // not the other then still leaves each drive in one place.
    const std::set<std::string> taken = enclosureDevices(adapter);
    SysMod::PhysicalDeviceMap devices(address);
    for (auto it = devices.begin(PHYSICAL_DRIVES); it != devices.end(PHYSICAL_DRIVES); ++it) {
        if (taken.count(ownKey(*it)) == 0) publishWalkDrive(*this, adapter, adapter, *it);
    }
    // A device that answered the enclosure discovery's walk and not this one
    // is named too (one that answered neither, once).
    for (auto it = devices.begin(SysMod::kNotAnsweringTypeCode); it != devices.end(SysMod::kNotAnsweringTypeCode);
         ++it) {
        if (taken.count(ownKey(*it)) == 0) {
            publishDevice(adapter, Schema::MakeUnreadSasDeviceOn(adapter, ownKey(*it)));
        }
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
    const std::shared_ptr<const SysMod::TransportAddress> parsed = SysMod::ParsedTransportAddress(diskAddress);
    const SysMod::TransportAddress& fields = *parsed;
    const auto publishUnread = [&] {
        publishDevice(adapter, Schema::MakeUnreadDeviceOn(adapter, fields[SysMod::TA_INSTANCE_ID], "Drive on "));
    };
    if (fields[SysMod::TA_STATUS] == SysMod::kNotAnswering) {
        publishUnread();
        return;
    }
    const std::string& busType = fields[SysMod::TA_BUS_TYPE];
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
    if (publish) {
        publishDevice(adapter, drive);
    } else {
        // The disk answered the operating system, but not the reads that
        // identify it: it is named as a drive that could not be read.
        SysMod::NoteDiscoveryGaveUp(diskAddress, "the reads that identify the disk failed");
        publishUnread();
    }
}

Core::OperationReturn DiscoverNonVelaArrayPhysicalDrive::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Schema::StorageEnclosure::AddressList addresses = enclosure.GetDriveAddresses();
    // The enclosure's adapter names a drive that does not answer.
    const Core::DevicePtr adapter = enclosure.GetParent();
    for (const std::string& address : addresses) {
        publishWalkDrive(*this, enclosure, adapter ? *adapter : enclosure, address);
    }
    return result;
}

} // namespace Operations
