/*
 * Publishes a StorageVolume for every disk that the operating system lists at a controller's or
 * adapter's address. For each listed disk, the thread's parsed transport address supplies the
 * identity fields, the access name, the disk index, the bus type and the in-use flag. Disks marked
 * as not answering are skipped. The geometry is added when it can be read. The filter refuses only
 * when an array controller found from the device fails the online-firmware-activation check.
 */
#include "storage_library/operations/discoverStorageVolume.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/driveInformationHelpers.h"
#include "storage_library/schema/storageVolume.h"
#include "storage_library/sysmod/transportAddress.h"

#include <utility>

namespace Operations {

namespace {

namespace SysMod = Core::SysMod;

// The two overloads differ only in their argument: an rvalue string is moved into the attribute
// value instead of being copied.
void set(Core::AttributeSource& volume, const char* name, const std::string& value)
{
    volume.setAttribute(Core::AttributePair(name, value));
}

void set(Core::AttributeSource& volume, const char* name, std::string&& value)
{
    volume.setAttribute(Core::AttributePair(name, Core::AttributeValue(std::move(value))));
}

} // namespace

// An exact, case-sensitive match. "SCSIPT" also maps to SCSI, and any other text, including an
// empty one, maps to OTHER.
const char* volumeBusType(const std::string& busTypeText)
{
    if (busTypeText == "RAID") return ATTR_VALUE_VOLUME_BUS_TYPE_RAID;
    if (busTypeText == "SCSI" || busTypeText == "SCSIPT") return ATTR_VALUE_VOLUME_BUS_TYPE_SCSI;
    if (busTypeText == "ATA") return ATTR_VALUE_VOLUME_BUS_TYPE_ATA;
    if (busTypeText == "NVME") return ATTR_VALUE_VOLUME_BUS_TYPE_NVME;
    return ATTR_VALUE_VOLUME_BUS_TYPE_OTHER;
}

// Each field is published only when its bit is set in validFlags, so a record with no bits set
// adds nothing.
void setVolumeGeometry(Core::AttributeSource& volume, const SysMod::VolumeGeometryRecord& geometry)
{
    using Record = SysMod::VolumeGeometryRecord;
    const struct {
        uint16_t flag;
        const char* name;
        uint64_t value;
    } sizes[] = {
        {Record::BLOCK_SIZE, ATTR_NAME_BLOCK_SIZE, geometry.blockSize},
        {Record::CYLINDERS, ATTR_NAME_CYLINDERS, geometry.cylinders},
        {Record::HEADS, ATTR_NAME_HEADS, geometry.heads},
        {Record::SECTORS_PER_TRACK, ATTR_NAME_SECTORS, geometry.sectorsPerTrack},
        {Record::BLOCK_COUNT, ATTR_NAME_USEABLE_BLOCKS, geometry.blockCount},
        {Record::NATIVE_BLOCK_SIZE, ATTR_NAME_NATIVE_BLOCK_SIZE, geometry.nativeBlockSize},
    };
    for (const auto& size : sizes) {
        if ((geometry.validFlags & size.flag) != 0) {
            set(volume, size.name, Common::toString(static_cast<unsigned long long>(size.value)));
        }
    }
    const struct {
        uint16_t flag;
        const char* name;
        unsigned char value;
    } address[] = {
        {Record::BUS, ATTR_NAME_VOLUME_BUS_ID, geometry.bus},
        {Record::TARGET, ATTR_NAME_VOLUME_TARGET_ID, geometry.target},
        {Record::LUN, ATTR_NAME_VOLUME_LUN_ID, geometry.lun},
    };
    for (const auto& part : address) {
        // The bus, target and LUN bytes are written as decimal text.
        if ((geometry.validFlags & part.flag) != 0) set(volume, part.name, Common::toDecimalString(part.value));
    }
}

DiscoverStorageVolume::DiscoverStorageVolume()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverStorageVolume::nameImpl() const
{
    return OPERATION_DISCOVER_STORAGE_VOLUMES;
}

Common::shared_ptr<Core::Filter> DiscoverStorageVolume::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverStorageVolumeFilter());
}

Core::FilterReturn DiscoverStorageVolumeFilter::filterImpl(Common::shared_ptr<Core::Device> device)
{
    // The search for an array controller starts at the visited device, so the device being visited
    // can be its own controller.
    Core::DeviceFinder finder(device);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    const Core::DevicePtr controller = finder.findFirst(1);
    // Without an array controller the default verdict is returned, which lets adapters through.
    if (!controller) return Core::FilterReturn();
    FilterOFAStatus activation(false);
    return activation.filter(controller);
}

Core::OperationReturn DiscoverStorageVolume::visit(Schema::ArrayController& controller)
{
    // The address is taken explicitly from ConcreteSCSIDevice.
    return discover(controller, controller.ConcreteSCSIDevice::getAddress());
}

Core::OperationReturn DiscoverStorageVolume::visit(Schema::HostBusAdapter& adapter)
{
    return discover(adapter, adapter.getAddress());
}

Core::OperationReturn DiscoverStorageVolume::discover(Core::Device& parent, const std::string& address)
{
    // A disk entry is skipped rather than published with an empty identity, and the operation
    // reports success even when no disk is listed.
    const Common::list<std::string> disks = readIDEChannelList(address);
    for (const std::string& disk : disks) {
        // The thread's parse of the address (no copy of its fields).
        const std::shared_ptr<const SysMod::TransportAddress> parsed = SysMod::ParsedTransportAddress(disk);
        const SysMod::TransportAddress& fields = *parsed;
        // A disk that did not answer has no volume to describe.
        if (fields[SysMod::TA_STATUS] == SysMod::kNotAnswering) continue;
        // The volume is identified by the disk text together with its world-wide id, product
        // identity and serial number.
        Core::DevicePtr volume(new Schema::StorageVolume(disk, fields[SysMod::TA_WORLD_WIDE_ID],
                                                         fields[SysMod::TA_PRODUCT_IDENTITY],
                                                         fields[SysMod::TA_SERIAL_NUMBER]));
        set(*volume, ATTR_NAME_DRIVE_ACCESS_NAME, fields[SysMod::TA_PHYSICAL_DRIVE_PATH]);
        set(*volume, ATTR_NAME_VOLUME_DISK_ID, fields[SysMod::TA_DEVICE_INDEX]);
        set(*volume, ATTR_NAME_VOLUME_BUS_TYPE, volumeBusType(fields[SysMod::TA_BUS_TYPE]));
        set(*volume, ATTR_NAME_VOLUME_IN_USE,
            fields[SysMod::TA_IN_USE] == "YES" ? ATTR_VALUE_VOLUME_IN_USE_TRUE : ATTR_VALUE_VOLUME_IN_USE_FALSE);
        SysMod::VolumeGeometryRecord geometry;
        // When ReadVolumeGeometry returns false the volume is still published, just without
        // geometry attributes.
        if (SysMod::ReadVolumeGeometry(disk, geometry)) setVolumeGeometry(*volume, geometry);
        publishDevice(parent, volume);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
