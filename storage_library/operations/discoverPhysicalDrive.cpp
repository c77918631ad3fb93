/*
 * Lists the physical drives below an array controller or one of its drive cages. discoverDrives
 * sends Identify Controller and builds the box map, then collects several drive maps. These are
 * the data and spare drives of arrays with no logical drive, the drives scanLogicalDriveMaps reads
 * from each configured logical drive, and the controller's drive-present map minus non-disk and
 * assigned drives. Every drive in their union that DriveBelongsTo the visited device is classified
 * by ClassifyDrive and published with its address. discoverNonRaidDrives then adds the block
 * devices the address map lists under the tape code. A failing command is noted with the part it
 * left unread.
 */
#include "storage_library/operations/discoverPhysicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <initializer_list>

namespace Operations {

namespace {

using ReplyFields::receivedReply;

// Byte offsets and a flag bit in logical-drive configuration replies, the device-map codes for
// disks and tape drives, and the inquiry device types that are accepted.
constexpr std::size_t kConfiguredDriveCount = 10;
constexpr std::size_t kOriginalFlags = 57;
constexpr uint8_t kHasOriginalConfiguration = 0x02;
constexpr unsigned char kPhysicalDriveCode = 0;
constexpr unsigned char kTapeDriveCode = 1;
constexpr uint8_t kDirectAccess = 0x00;
constexpr uint8_t kZonedBlock = 0x14;


template <class Map, class Command>
Map replyMap(BMICDevice& transport, const Command& command)
{
    return Map(transport, command.getBuffer(), command.replyLength());
}

std::string scsiAddress(const Core::DevicePtr& controller)
{
    // Controllers that are not SCSI transports give an empty address, and that empty address is
    // what the device maps then receive.
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(controller.get());
    return scsi != nullptr ? scsi->getAddress() : std::string();
}

// In HBA mode now, and after the next reboot, from the mode attributes the
// controller information publishes.
void hbaState(const Core::DevicePtr& controller, bool& inHbaMode, bool& hbaModePending)
{
    // The explicit mode attributes win when they are published; without them, both flags fall back
    // to the HBA-enabled attribute.
    const bool enabled = controller->attributeEquals(ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE);
    inHbaMode = controller->hasAttribute(ATTR_NAME_CONTROLLER_MODE)
                    ? controller->attributeEquals(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA)
                    : enabled;
    hbaModePending =
        controller->hasAttribute(ATTR_NAME_PENDING_CONTROLLER_MODE)
            ? controller->attributeEquals(ATTR_NAME_PENDING_CONTROLLER_MODE, ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA)
            : enabled;
}

// The data and spare drives of the arrays that have no logical drive.
void arraysWithoutLogicalDrives(const Core::DevicePtr& controller, DriveMap& arrayData, DriveMap& arraySpare)
{
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY));
    Core::DeviceList arrays;
    finder.find(arrays, Core::DeviceFinder::DIRECTION_DOWN);
    for (Core::DeviceList::iterator it = arrays.begin(); it != arrays.end(); ++it) {
        auto* array = dynamic_cast<Schema::Array*>(it->get());
        // Arrays with at least one logical drive are skipped, because their drives come from the
        // logical-drive records instead.
        if (array == nullptr || array->GetLogicalDriveMap().countSet() != 0) {
            continue;
        }
        arrayData.unite(array->GetDataDriveMap());
        arraySpare.unite(array->GetSpareDriveMap());
    }
}

} // namespace

DriveClassification ClassifyDrive(const DriveRoles& roles, bool inHbaMode, bool hbaModePending)
{
    // The order of checks decides overlaps. Example: a drive in both the data and spare maps is
    // KIND_DATA, and one in arrayData and transient is KIND_ARRAY_DATA with the transient
    // attribute. One in no map is KIND_HBA_MODE in HBA mode, else KIND_HBA_MODE_PENDING if
    // pending, else KIND_UNASSIGNED.
    if (roles.data || roles.arrayData || roles.transient) {
        DriveClassification out{roles.arrayData ? KIND_ARRAY_DATA : KIND_DATA, nullptr, nullptr};
        if (roles.transient) {
            out.roleName = ATTR_NAME_TRANSIENT_DATA_DRIVE;
            out.roleValue = ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE;
        }
        return out;
    }
    if (roles.spare || roles.arraySpare) {
        return {roles.arraySpare ? KIND_ARRAY_SPARE : KIND_SPARE, ATTR_NAME_IS_ACTIVE_SPARE,
                roles.activeSpare ? ATTR_VALUE_IS_ACTIVE_SPARE_TRUE : ATTR_VALUE_IS_ACTIVE_SPARE_FALSE};
    }
    return {inHbaMode ? KIND_HBA_MODE : hbaModePending ? KIND_HBA_MODE_PENDING : KIND_UNASSIGNED, nullptr, nullptr};
}

DiscoverPhysicalDrive::DiscoverPhysicalDrive()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverPhysicalDrive::nameImpl() const
{
    return OPERATION_DISCOVER_PHYSICAL_DRIVES;
}

Common::shared_ptr<Core::Filter> DiscoverPhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus(false));
}

Core::OperationReturn DiscoverPhysicalDrive::visit(Schema::ArrayController& controller)
{
    return discoverDrives(controller, controller);
}

Core::OperationReturn DiscoverPhysicalDrive::visit(Schema::DriveCage& cage)
{
    return discoverDrives(cage, cage);
}

Core::OperationReturn DiscoverPhysicalDrive::discoverDrives(Core::Device& device, BMICDevice& transport)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    const char* const identifyFailed = "Identify Controller failed; its physical drives were not listed";
    // Identify's reply supplies the box map, the logical-drive count and the drive-present maps,
    // so nothing can be listed without it.
    if (!executeCommandAndPublishStatus(identify, transport, result)) {
        NoteListingGaveUp(device, identifyFailed, Core::SysMod::UnreadPart::Drives);
        return result;
    }
    NoteListingAnswered(device, identifyFailed);
    const Schema::ReplyBytes identifyReply = receivedReply(identify);
    const PhysicalDriveMap boxMap = BoxMap(device, transport, identifyReply);

    PhysicalDriveMap data(transport);
    PhysicalDriveMap transient(transport);
    PhysicalDriveMap spare(transport);
    PhysicalDriveMap activeSpare(transport);
    PhysicalDriveMap arrayData(transport);
    PhysicalDriveMap arraySpare(transport);

    const Core::DevicePtr controller = findParentArrayController(device.GetSharedSelf());
    // Without an array controller above the device, nothing is published and the Identify success
    // is returned.
    if (!controller) {
        return result;
    }
    arraysWithoutLogicalDrives(controller, arrayData, arraySpare);
    scanLogicalDriveMaps(transport, identifyReply, data, transient, spare, activeSpare, result);
    const char* const mapsFailed =
        "a logical drive's configuration or status failed; its physical drives were not listed";
    // A failed logical-drive command means none of the maps are used, so no drive is published
    // from a partial picture.
    if (!result.isSuccess()) {
        NoteListingGaveUp(device, mapsFailed, Core::SysMod::UnreadPart::Drives);
        return result;
    }
    NoteListingAnswered(device, mapsFailed);

    // Both maps are read from the identify buffer. Removing non-disk and assigned drives leaves
    // the unconfigured disks. Example: present drives 0 to 5, with drive 5 non-disk, 0 and 1 data
    // and 2 spare, leave 3 and 4 unconfigured.
    PhysicalDriveMap unconfigured = replyMap<DriveMaps::ControllerDrives1>(transport, identify);
    const PhysicalDriveMap nonDisk = replyMap<DriveMaps::ControllerDrives3>(transport, identify);
    for (const DriveMap* taken : std::initializer_list<const DriveMap*>{&nonDisk, &data, &arrayData, &spare, &arraySpare}) {
        unconfigured.subtract(*taken);
    }
    // Transient keeps only drives found in an original configuration but in no current role or
    // active-spare map.
    for (const DriveMap* taken : std::initializer_list<const DriveMap*>{&data, &arrayData, &spare, &arraySpare, &activeSpare}) {
        transient.subtract(*taken);
    }

    const std::string controllerAddress = scsiAddress(controller);
    Core::SysMod::PhysicalDeviceMap devices(controllerAddress);
    bool inHbaMode = false;
    bool hbaModePending = false;
    hbaState(controller, inHbaMode, hbaModePending);

    // The drives of any of the six maps, within the data map's length.
    PhysicalDriveMap listed(data);
    for (const DriveMap* more :
         std::initializer_list<const DriveMap*>{&arrayData, &transient, &spare, &arraySpare, &unconfigured}) {
        listed.unite(*more);
    }
    for (int64_t bit = listed.firstSet(); bit >= 0 && bit <= 0xFFFF;
         bit = listed.firstSet(static_cast<uint64_t>(bit) + 1)) {
        const uint16_t d = static_cast<uint16_t>(bit);
        // Only drives that DriveBelongsTo assigns to the visited controller or cage are published
        // here.
        if (!DriveBelongsTo(device, boxMap, d)) {
            continue;
        }
        // The cached address is tried first. An empty one triggers a rediscovery by controller
        // address and drive index under the physical-drive code. The pointer refers into the
        // device map, which lives for the whole loop.
        const std::string* address = &devices.findAddress(d);
        if (address->empty()) {
            address = &devices.findAddressRediscover(controllerAddress, d, kPhysicalDriveCode);
        }
        const DriveClassification role =
            ClassifyDrive({data.isSet(d), arrayData.isSet(d), transient.isSet(d), spare.isSet(d), arraySpare.isSet(d),
                           activeSpare.isSet(d)},
                          inHbaMode, hbaModePending);
        Core::DevicePtr drive(new Schema::PhysicalDrive(*address, d, role.kind));
        // Only transient data drives and spares carry a role attribute.
        if (role.roleName != nullptr) {
            drive->setAttribute(Core::AttributePair(role.roleName, role.roleValue));
        }
        publishDevice(device, drive);
    }
    // The result returned is that of the non-RAID pass, since the earlier failures have already
    // returned.
    return discoverNonRaidDrives(controller, device, transport, boxMap);
}

void DiscoverPhysicalDrive::scanLogicalDriveMaps(BMICDevice& transport, Schema::ReplyBytes identify, DriveMap& data,
                                                 DriveMap& transient, DriveMap& spare, DriveMap& activeSpare,
                                                 Core::OperationReturn& result)
{
    // Identify gives how many logical drives exist; a missing field counts as zero, and then the
    // loop does nothing.
    const uint16_t count = ReplyFields::logicalDriveCount(identify).value_or(0);
    const uint16_t maxLogicalDrives = transport.getMaxLogicalDrives();
    uint16_t found = 0;
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(0);
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(0);
    // Numbers are probed up to the transport's maximum until count logical drives are found or a
    // command marks the result failed, which ends the loop on the next check.
    for (uint32_t n = 0; result.isSuccess() && n < maxLogicalDrives && found < count; ++n) {
        const uint16_t number = static_cast<uint16_t>(n);
        config.retarget(number);
        if (!executeCommandAndPublishStatus(config, transport, result)) {
            continue;
        }
        status.retarget(number);
        // A logical drive whose configuration lists no drives adds nothing and is not counted in
        // found, so probing continues past it.
        if (!executeCommandAndPublishStatus(status, transport, result) ||
            ReplyFields::word16At(receivedReply(config), kConfiguredDriveCount).value_or(0) == 0) {
            continue;
        }
        data.unite(replyMap<DriveMaps::DataDrives>(transport, config));
        spare.unite(replyMap<DriveMaps::SpareDrives>(transport, config));
        activeSpare.unite(replyMap<DriveMaps::ActiveSpareDrives>(transport, status));
        // When the configuration flags an original configuration, that configuration's data drives
        // become transient candidates.
        if ((ReplyFields::byteAt(receivedReply(config), kOriginalFlags).value_or(0) & kHasOriginalConfiguration) != 0) {
            SenseLogicalDriveCommand<SenseOriginalLogicalDriveConfigurationTrait> original(number);
            if (executeCommandAndPublishStatus(original, transport, result) &&
                ReplyFields::word16At(receivedReply(original), kConfiguredDriveCount).value_or(0) != 0) {
                transient.unite(replyMap<DriveMaps::DataDrives>(transport, original));
            }
        }
        ++found;
    }
}

Core::OperationReturn DiscoverPhysicalDrive::discoverNonRaidDrives(const Core::DevicePtr& controller,
                                                                   Core::Device& device, BMICDevice& transport,
                                                                   const DriveMap& boxMap)
{
    Core::SysMod::PhysicalDeviceMap devices(scsiAddress(controller));
    // With no tape-code entries there is nothing to probe.
    if (devices.count(kTapeDriveCode) == 0) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    }
    for (auto it = devices.begin(kTapeDriveCode); it != devices.end(kTapeDriveCode); ++it) {
        const uint16_t d = Core::SysMod::GetDeviceIndexFromAddress(*it);
        if (!DriveBelongsTo(device, boxMap, d)) {
            continue;
        }
        SpecialInquiryCommand inquiry(d);
        const std::string inquiryFailed =
            "the inquiry of device " + Common::toString(d) + " outside the arrays failed; it was not listed";
        if (!inquiry.execute(transport)) {
            NoteListingGaveUp(device, inquiryFailed, Core::SysMod::UnreadPart::Drives);
            continue;
        }
        NoteListingAnswered(device, inquiryFailed);
        const uint8_t type =
            ReplyFields::byteAt(ReceivedReply(inquiry), SpecialInquiryField::DEVICE_TYPE).value_or(0xFF) & 0x7F;
        if (type != kDirectAccess && type != kZonedBlock) {
            continue;
        }
        Schema::IdentifyPhysicalDriveReply identify = Schema::IdentifyPhysicalDriveReply::raw(3072);
        const std::string identifyFailed =
            "Identify Physical Drive of drive " + Common::toString(d) + " outside the arrays failed; it was not listed";
        if (!Schema::SendIdentifyPhysicalDrive(controller, transport, d, identify).isSuccess()) {
            NoteListingGaveUp(device, identifyFailed, Core::SysMod::UnreadPart::Drives);
            continue;
        }
        NoteListingAnswered(device, identifyFailed);
        const auto blockSize = ReplyFields::word16At(
            Schema::ReplyBytes(identify.bytes(), identify.byteSize()), IdentifyDriveField::BLOCK_SIZE);
        // A zero or missing block size leaves the device unpublished; otherwise the address from
        // the map is used as is.
        if (blockSize.value_or(0) > 0) {
            publishDevice(device, Core::DevicePtr(new Schema::PhysicalDrive(*it, d, KIND_UNSUPPORTED_FOR_RAID)));
        }
    }
    // Per-drive failures are noted on the device and skipped, so this pass always returns success.
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
