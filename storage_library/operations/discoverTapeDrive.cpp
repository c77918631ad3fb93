/*
 * Lists the tape drives below an array controller or a drive cage and publishes each one as a
 * TapeDrive child of the visited device. Identify Controller must succeed first, and its reply
 * selects the drive indexes that belong to the device through a box map. Each candidate from the
 * controller's physical device map is sent a Special Inquiry and kept only if its peripheral type
 * passes IsTapeDeviceType. It is then sent Identify Physical Drive, and both replies feed the
 * attributes. Failures are noted per drive without ending the visit, and the result reflects only
 * Identify Controller.
 */
#include "storage_library/operations/discoverTapeDrive.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/tapeDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Operations {

namespace {

using ReplyFields::byteAt;
using ReplyFields::receivedReply;

// The category in the physical device map whose entries are candidate tape drives.
constexpr unsigned char kTapeDriveCode = 1;
// What a tape listing that failed leaves unread of what the component's
// inventory holds: nothing, since it holds no tape drive. The discovery
// trace keeps the failure.
constexpr unsigned kNothingTheInventoryHolds = 0;
// A byte offset into the Identify Controller reply, read as the number of drives per port.
constexpr std::size_t kDrivesPerPort = 53;
constexpr uint8_t kTapeTypeMask = 0x92;
// A box or bay byte holding this value is published as the unknown text, not as a number.
constexpr uint8_t kUnknownPlace = 0xFF;
// Compared with the low 5 bits of the inquiry-data byte in ZaveMode.
constexpr uint8_t kCdDvd = 5;
// Bytes of world-wide id, published as hex.
constexpr std::size_t kWwidLength = 8;

std::string placeText(uint8_t value, const char* unknown)
{
    return value == kUnknownPlace ? std::string(unknown) : Common::toDecimalString(value);
}

void publish(Core::Device& device, const char* name, const std::string& value)
{
    // Empty values are skipped, so unreadable reply fields leave their attribute unset.
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

// One map per present or failed path of the identify-physical-drive reply.
Core::AttributeValue::List pathMaps(Schema::ReplyBytes drive)
{
    // Missing bytes read as no present or failed paths, and as active path 0xFF, which matches no
    // index, so no path is marked active.
    const uint8_t present = byteAt(drive, IdentifyDriveField::PRESENT_PATHS).value_or(0);
    const uint8_t failed = byteAt(drive, IdentifyDriveField::FAILED_PATHS).value_or(0);
    const uint8_t active = byteAt(drive, IdentifyDriveField::ACTIVE_PATH).value_or(0xFF);
    const uint8_t bay = byteAt(drive, IdentifyDriveField::BAY).value_or(0);
    Core::AttributeValue::List paths;
    for (unsigned i = 0; i < PATH_COUNT; ++i) {
        // A path gets a map only when its bit is set in present or in failed. For example, present
        // 0x01 and failed 0x02 gives two maps, and the second one reports a path failure.
        if (((present | failed) & (1u << i)) == 0) {
            continue;
        }
        Core::AttributeValue::Map path;
        path[ATTR_NAME_PORT] = Core::AttributeValue(PathConnector(drive, i));
        path[ATTR_NAME_BOX] =
            Core::AttributeValue(Common::toDecimalString(byteAt(drive, IdentifyDriveField::PATH_BOXES + i).value_or(0)));
        // The same bay is written on every path; only the box is read per path.
        path[ATTR_NAME_BAY] = Core::AttributeValue(Common::toDecimalString(bay));
        path[ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(
            (failed & (1u << i)) != 0 ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
        path[ATTR_NAME_IS_PATH_ACTIVE] =
            Core::AttributeValue(active == i ? ATTR_VALUE_IS_PATH_ACTIVE_TRUE : ATTR_VALUE_IS_PATH_ACTIVE_FALSE);
        paths.push_back(Core::AttributeValue(path));
    }
    return paths;
}

void publishTapeAttributes(Core::Device& tape, const Core::DevicePtr& controller, Schema::ReplyBytes inquiry,
                           Schema::ReplyBytes drive)
{
    publish(tape, ATTR_NAME_PORT, PortName(*controller, drive));
    publish(tape, ATTR_NAME_BOX, placeText(byteAt(drive, IdentifyDriveField::BOX).value_or(0), ATTR_VALUE_BOX_UNKNOWN));
    publish(tape, ATTR_NAME_BAY, placeText(byteAt(drive, IdentifyDriveField::BAY).value_or(0), ATTR_VALUE_BAY_UNKNOWN));
    // The path list is published only when the controller reports multi-path support.
    if (controller->attributeEquals(ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE)) {
        tape.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(pathMaps(drive))));
    }
    const std::string wwid = ReplyField(drive, IdentifyDriveField::WWID, kWwidLength);
    publish(tape, ATTR_NAME_WWID, Common::bytesToHex(wwid.data(), wwid.size()));
    publish(tape, ATTR_NAME_PRODUCT_ID, ReplyText(inquiry, SpecialInquiryField::PRODUCT_ID, 16));
    publish(tape, ATTR_NAME_VENDOR_ID, ReplyText(inquiry, SpecialInquiryField::VENDOR_ID, 8));
    publish(tape, ATTR_NAME_REVISION_LEVEL, ReplyText(inquiry, SpecialInquiryField::PRODUCT_REVISION, 4));
    publish(tape, ATTR_NAME_MORVEK_PRODUCT_ID, ReplyText(inquiry, SpecialInquiryField::MAKER_PRODUCT_ID, 16));
    publish(tape, ATTR_NAME_MORVEK_VENDOR_ID, ReplyText(inquiry, SpecialInquiryField::MAKER_VENDOR_ID, 8));
    publish(tape, ATTR_NAME_MORVEK_REVISION_LEVEL, ReplyText(inquiry, SpecialInquiryField::MAKER_REVISION, 4));
    publish(tape, ATTR_NAME_SERIAL_NUMBER, ReplyText(inquiry, SpecialInquiryField::SERIAL_NUMBER, 64));
    const std::string zave = ZaveMode(inquiry);
    publish(tape, ATTR_NAME_ZAVE_MODE, zave);
    // The status is OK in all cases, with the ZAVE-mode variant when the mode is supported and
    // enabled.
    publish(tape, ATTR_NAME_STATUS,
            zave == ATTR_VALUE_ZAVE_MODE_SUPPORTED_ENABLED ? ATTR_VALUE_STATUS_OK_ZAVE_MODE : ATTR_VALUE_STATUS_OK);
    const uint8_t present = byteAt(drive, IdentifyDriveField::PRESENT_PATHS).value_or(0);
    const uint8_t failed = byteAt(drive, IdentifyDriveField::FAILED_PATHS).value_or(0);
    // The aggregate multi-domain status is set only when some path bit is present or failed; any
    // failed bit makes it a path failure.
    if (present != 0 || failed != 0) {
        tape.setAttribute(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_STATUS, failed == 0
                                                                                ? ATTR_VALUE_MULTI_DOMAIN_STATUS_OK
                                                                                : ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE));
    }
}

} // namespace

bool IsTapeDeviceType(uint8_t type)
{
    // Types above 7 are rejected before the shift; otherwise the type's bit is looked up in
    // kTapeTypeMask.
    return type <= 7 && (kTapeTypeMask & (1u << type)) != 0;
}

std::string ZaveMode(Schema::ReplyBytes inquiry)
{
    // The vendor text is compared padded with spaces to 8 characters, and the 3 vendor-specific
    // bytes must read "DR-".
    const std::string vendor = ReplyText(inquiry, SpecialInquiryField::VENDOR_ID, 8);
    if ((vendor == "MORVEK  " || vendor == "ZV      ") &&
        ReplyField(inquiry, SpecialInquiryField::VENDOR_SPECIFIC, 3) == "DR-") {
        // Only the low 5 bits count; a missing byte reads as 0, which gives supported but
        // disabled.
        const uint8_t reported = byteAt(inquiry, SpecialInquiryField::INQUIRY_DATA).value_or(0) & 0x1F;
        return reported == kCdDvd ? ATTR_VALUE_ZAVE_MODE_SUPPORTED_ENABLED : ATTR_VALUE_ZAVE_MODE_SUPPORTED_DISABLED;
    }
    return ATTR_VALUE_ZAVE_MODE_NOT_SUPPORTED;
}

PhysicalDriveMap TapeCageBoxMap(Schema::DriveCage& cage, BMICDevice& transport, Schema::ReplyBytes identify)
{
    const uint8_t drivesPerPort = byteAt(identify, kDrivesPerPort).value_or(0);
    // When the reply gives 0 drives per port, or lacks that byte, the cage's own drive map is
    // used.
    if (drivesPerPort == 0) {
        return PhysicalDriveMap(cage.GetDriveMap());
    }
    PhysicalDriveMap map(transport);
    // The base index is (bus × (drivesPerPort / 16) + box) × 16, and 16 bays are marked from
    // there. For example, bus 1, 32 drives per port and box 2 give (1 × 2 + 2) × 16 = 64, so
    // indexes 64 to 79 are marked.
    const uint8_t base = static_cast<uint8_t>((cage.GetBus() * (drivesPerPort / 16) + cage.GetBox()) * 16);
    for (unsigned bay = 0; bay < 16; ++bay) {
        map.set(static_cast<uint64_t>(base) + bay);
    }
    return map;
}

DiscoverTapeDrive::DiscoverTapeDrive() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverTapeDrive::nameImpl() const
{
    return OPERATION_DISCOVER_TAPE_DRIVES;
}

Common::shared_ptr<Core::Filter> DiscoverTapeDrive::pFilterImpl() const
{
    // Refuses while online firmware activation is in progress, for controllers and cages alike.
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus(false));
}

Core::OperationReturn DiscoverTapeDrive::visit(Schema::ArrayController& controller)
{
    return discoverTapeDrives(controller, controller);
}

Core::OperationReturn DiscoverTapeDrive::visit(Schema::DriveCage& cage)
{
    return discoverTapeDrives(cage, cage);
}

Core::OperationReturn DiscoverTapeDrive::discoverTapeDrives(Core::Device& device, BMICDevice& transport)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // The array controller above the device, or the device itself; it is needed for the device map
    // and for Identify Physical Drive.
    const Core::DevicePtr controller = findParentArrayController(device.GetSharedSelf());
    SenseControllerCommand<IdentifyControllerTrait> identify;
    const char* const identifyFailed = "Identify Controller failed; its tape drives were not listed";
    if (!executeCommandAndPublishStatus(identify, transport, result)) {
        // On failure nothing is marked as unread, and the failure from
        // executeCommandAndPublishStatus is returned.
        NoteListingGaveUp(device, identifyFailed, kNothingTheInventoryHolds);
        return result;
    }
    NoteListingAnswered(device, identifyFailed);
    // Without a parent controller the visit ends successfully and lists nothing.
    if (!controller) {
        return result;
    }
    auto* cage = dynamic_cast<Schema::DriveCage*>(&device);
    // Cages use the mapping that TapeCageBoxMap computes; controllers use BoxMap.
    const PhysicalDriveMap boxMap = cage != nullptr ? TapeCageBoxMap(*cage, transport, receivedReply(identify))
                                                    : BoxMap(device, transport, receivedReply(identify));
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(controller.get());
    // A controller that is not a ConcreteSCSIDevice gives an empty address to the map.
    Core::SysMod::PhysicalDeviceMap devices(scsi != nullptr ? scsi->getAddress() : std::string());
    if (devices.count(kTapeDriveCode) == 0) {
        return result;
    }
    for (auto it = devices.begin(kTapeDriveCode); it != devices.end(kTapeDriveCode); ++it) {
        const uint16_t d = Core::SysMod::GetDeviceIndexFromAddress(*it);
        // Drives whose index is outside this device's box map are left for the visit of the device
        // they belong to.
        if (!DriveBelongsTo(device, boxMap, d)) {
            continue;
        }
        SpecialInquiryCommand inquiry(d);
        const std::string inquiryFailed =
            "the inquiry of tape device " + Common::toString(d) + " failed; it was not listed";
        if (!inquiry.execute(transport)) {
            NoteListingGaveUp(device, inquiryFailed, kNothingTheInventoryHolds);
            continue;
        }
        NoteListingAnswered(device, inquiryFailed);
        // The top bit of the type byte is masked off. A missing byte becomes 0x7F, which fails the
        // test, so the drive is skipped.
        if (!IsTapeDeviceType(byteAt(ReceivedReply(inquiry), SpecialInquiryField::DEVICE_TYPE).value_or(0xFF) & 0x7F)) {
            continue;
        }
        // A 3072-byte buffer for the reply. If the command fails, the tape is still published with
        // whatever the buffer holds, and the trace records it as read only in part.
        Schema::IdentifyPhysicalDriveReply drive = Schema::IdentifyPhysicalDriveReply::raw(3072);
        const std::string identifyDriveFailed =
            "Identify Physical Drive of tape drive " + Common::toString(d) + " failed; it was read only in part";
        if (!Schema::SendIdentifyPhysicalDrive(controller, transport, d, drive).isSuccess()) {
            NoteListingGaveUp(device, identifyDriveFailed, kNothingTheInventoryHolds);
        } else {
            NoteListingAnswered(device, identifyDriveFailed);
        }
        // The tape is identified by its map entry and its drive index, and is published under the
        // visited device, not under the controller.
        Core::DevicePtr tape(new Schema::TapeDrive(*it, d));
        publishTapeAttributes(*tape, controller, ReceivedReply(inquiry),
                              Schema::ReplyBytes(drive.bytes(), drive.byteSize()));
        publishDevice(device, tape);
    }
    return result;
}

} // namespace Operations
