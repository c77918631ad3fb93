/*
 * Decides whether a device's LEDs may blink and, if so, rewrites the controller's maintenance
 * record so the chosen drives blink. The filter walks up to the device's array controller and
 * checks, in order, the FilterOFAStatus verdict, LED support in HBA mode, adapter type, current
 * and pending controller mode, and port modes. Each visit turns its device into a PhysicalDriveMap
 * of drive positions sized to the transport, and the cage, drive and enclosure visits trim it with
 * selectBlinkableDrives. applyDeviceBlink then checks the arguments, senses the record, edits the
 * identify duration, elapsed time and identify map, and sends the record back with a
 * set-maintenance command.
 */
#include "storage_library/operations/writeDeviceBlink.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/flashArguments.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/readDeviceLEDInfo.h"

#include <cctype>
#include <cstring>

namespace Operations {

namespace {

// True when the device is linked to a port that runs in HBA mode.
bool onHbaModePort(Core::Device& device)
{
    // A device with no port association counts as not being on an HBA port here. The filter
    // catches that case earlier and refuses it as an unknown port mode.
    if (!device.HasAssociation(ASSOCIATION_PORT_DEVICE)) {
        return false;
    }
    // One linked port in HBA mode is enough to return true. Null entries in the association are
    // skipped rather than dereferenced.
    Common::shared_ptr<Core::DeviceAssociation> ports = device.GetAssociation(ASSOCIATION_PORT_DEVICE);
    for (Core::DeviceIterator it = ports->devicesBegin(); it != ports->devicesEnd(); ++it) {
        if (*it && (*it)->attributeEquals(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_HBA)) {
            return true;
        }
    }
    return false;
}

// Returns the first device of the given type found in the upward direction from start. A null
// start returns an empty pointer without building a finder, so callers can pass a missing parent
// directly.
Core::DevicePtr findUp(const Core::DevicePtr& start, const char* type)
{
    if (!start) {
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(start);
    finder.addAttribute(typeCriterion(type));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_UP);
}

// The checks run as an else-if chain, so the first refusal sets the reason and comment and no
// later check overwrites them.
class WriteDeviceBlinkFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        // With no array controller above the device, blinking is not applicable; the refusal
        // comment gives a plain HBA as the likely cause.
        const Core::DevicePtr controller = findUp(device, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        if (!controller) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            verdict.setUnavailableComment("Parent controller not found - probably an HBA.");
            return verdict;
        }
        // The FilterOFAStatus verdict becomes the result. If it refuses, or the controller
        // supports LED blinking in HBA mode, the adapter-type, controller-mode and port checks
        // below are all skipped.
        FilterOFAStatus activation(false);
        verdict = activation.filter(controller);
        if (!verdict.isAvailable() || controller->isAttributeTrue(ATTR_NAME_HBA_MODE_LED_SUPPORT)) {
            return verdict;
        }
        // Without HBA-mode LED support, only the two listed adapter types can pass. They are still
        // refused when the controller is in HBA mode now, or is set to enter it after the next
        // reboot.
        if (!controller->attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY) &&
            !controller->attributeEquals(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_VELA_HBA)) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE,
                   "Top level device must be a Vela RAID/HBA controller or support HBA mode blinking.");
        } else if (controller->attributeEquals(ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA)) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE, "Cannot blink LEDs in HBA mode");
        } else if (controller->attributeEquals(ATTR_NAME_PENDING_CONTROLLER_MODE, ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA)) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_PENDING_HBA_MODE,
                   "Cannot blink LEDs if the controller is scheduled to be in HBA mode after the next reboot");
        } else if (controller->isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
            // Only controllers that support mixed mode go on to the per-port checks. Any other
            // qualifying controller is allowed as it stands.
            checkPortModes(device, controller, verdict);
        }
        return verdict;
    }

    // Sets the reason and the human-readable comment together, so every refusal in this filter
    // carries both.
    static void refuse(Core::FilterReturn& verdict, const char* reason, const char* comment)
    {
        verdict.setUnavailable(reason);
        verdict.setUnavailableComment(comment);
    }

    static void checkPortModes(const Core::DevicePtr& device, const Core::DevicePtr& controller,
                               Core::FilterReturn& verdict)
    {
        bool arrayPort = false;
        // At least one port must be in array or mixed mode. If every port is in HBA mode, the
        // device is refused whatever its type.
        for (const Core::DevicePtr& port : WriteDeviceBlink::findControllerPorts(controller)) {
            if (port->attributeEquals(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_VELAARRAY) ||
                port->attributeEquals(ATTR_NAME_PORT_MODE, ATTR_VALUE_PORT_MODE_MIXED)) {
                arrayPort = true;
                break;
            }
        }
        if (!arrayPort) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_ALL_PORTS_IN_HBA_MODE,
                   "Cannot blink LEDs if all ports are in HBA mode");
            return;
        }
        // Only physical drives, storage enclosures and drive cages are checked against their own
        // port. Other device types pass as soon as one array-capable port exists.
        if (!device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE) &&
            !device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE) &&
            !device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_DRIVE_CAGE)) {
            return;
        }
        // A device of one of those types with no port association cannot be judged, so it is
        // refused as unknown port mode rather than allowed.
        if (!device->HasAssociation(ASSOCIATION_PORT_DEVICE)) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_UNKNOWN_PORT_MODE, "Cannot determine mode for associated port.");
        } else if (onHbaModePort(*device)) {
            refuse(verdict, ATTR_VALUE_UNAVAILABLE_REASON_PORT_IN_HBA_MODE, "Device is connected to HBA mode port");
        }
    }
};

// Stores value little-endian at offset. For example, 0x00000BC5 at offset 8 sets bytes 8 to 11 to
// C5 0B 00 00. It does nothing when the four bytes do not fit. The first test rejects an offset
// past the end, which also keeps the subtraction in the second test from wrapping around.
void writeLe32(Common::copy_ptr<_MAINTENANCE_OPERATION>& record, std::size_t offset, uint32_t value)
{
    if (offset > record.byteSize() || record.byteSize() - offset < 4) {
        return;
    }
    for (unsigned int i = 0; i < 4; ++i) {
        record.bytes()[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A selection of the controller's size holding the other map's bits.
PhysicalDriveMap selectionFor(BMICDevice& transport, const DriveMap& bits)
{
    PhysicalDriveMap selection(transport);
    selection.unite(bits);
    return selection;
}

} // namespace

WriteDeviceBlink::WriteDeviceBlink() : Core::DeviceOperation(7) {}

std::string WriteDeviceBlink::nameImpl() const
{
    return OPERATION_WRITE_DEVICE_BLINK;
}

Common::shared_ptr<Core::Filter> WriteDeviceBlink::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteDeviceBlinkFilter());
}

Common::shared_ptr<Core::Capability> WriteDeviceBlink::capabilityImpl(Core::DevicePtr)
{
    // Advertises two argument classes. The blink interval is an open time range from 0 to
    // MAX_BLINK_INTERVAL with an instance "0". Concatenate is a closed set of its false and true
    // values.
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> interval =
        capabilityClass(ATTR_NAME_BLINK_INTERVAL, ATTR_VALUE_INSTANCE_TYPE_TIME, ATTR_VALUE_INSTANCE_RANGE_OPEN);
    interval->setAttribute(Core::AttributePair(ATTR_NAME_MAXIMUM_VALUE, Common::toString(static_cast<unsigned long long>(MAX_BLINK_INTERVAL))));
    interval->setAttribute(Core::AttributePair(ATTR_NAME_MINIMUM_VALUE, "0"));
    interval->addChild(capabilityInstance("0", true));
    root->addChild(interval);
    Common::shared_ptr<Core::Capability> concatenate =
        capabilityClass(ATTR_NAME_CONCATENATE, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    concatenate->addChild(capabilityInstance(ATTR_VALUE_CONCATENATE_FALSE, true));
    concatenate->addChild(capabilityInstance(ATTR_VALUE_CONCATENATE_TRUE));
    root->addChild(concatenate);
    return root;
}

// Reading stops at the first non-digit, so "30s" gives 30, "abc" gives 0, and both return true.
// Only an overflowing digit run returns false.
bool WriteDeviceBlink::parseLeadingDecimal(const std::string& text, long long& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The limit keeps magnitude*10+9 within INT64_MAX, so the signed cast below can never
        // overflow. As a result, 19-digit values above 9223372036854775799 are rejected.
        if (magnitude > (static_cast<unsigned long long>(INT64_MAX) - 9) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<unsigned long long>(text[i] - '0');
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

Core::DeviceList WriteDeviceBlink::findControllerPorts(const Core::DevicePtr& controller)
{
    return findDevicesByAttribute(controller, Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT));
}

void WriteDeviceBlink::selectBlinkableDrives(const Core::DevicePtr& device, const DriveMap& source, DriveMap& target)
{
    // If there is no array controller, or it lacks mixed-mode support, the source is copied
    // unchanged into the target.
    const Core::DevicePtr controller = findParentArrayController(device);
    if (!controller || !controller->isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        target = source;
        return;
    }
    // With HBA-mode LED support, every set position passes. Without it, each set position costs a
    // downward search for the physical drive whose device number equals that position.
    const bool ledSupport = controller->isAttributeTrue(ATTR_NAME_HBA_MODE_LED_SUPPORT);
    // length() is multiplied by 8 to walk every bit. For example, a map of length 16 covers
    // positions 0 to 127.
    for (uint64_t position = 0; position < source.length() * 8; ++position) {
        if (!source.isSet(position)) {
            continue;
        }
        if (!ledSupport) {
            Core::DeviceFinder finder(controller);
            finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
            finder.addAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER,
                                                    Common::toString(static_cast<unsigned long long>(position))));
            const Core::DevicePtr drive = finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
            // A position with no matching drive is kept. Only a drive that is found and sits on an
            // HBA-mode port is dropped.
            if (drive && onHbaModePort(*drive)) {
                continue;
            }
        }
        target.set(position);
    }
}

// Selects every physical drive found below the controller, by its drive index. It skips found
// devices that are not PhysicalDrive objects. When mixed mode is supported without HBA-mode LED
// support, it also skips drives on HBA-mode ports.
Core::OperationReturn WriteDeviceBlink::visit(Schema::ArrayController& controller)
{
    BMICDevice& transport = controller;
    PhysicalDriveMap selection(transport);
    const bool ledSupport = controller.isAttributeTrue(ATTR_NAME_HBA_MODE_LED_SUPPORT);
    const bool mixedMode = controller.isAttributeTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
    for (const Core::DevicePtr& found : findPhysicalDrives(controller.GetSharedSelf())) {
        const Schema::PhysicalDrive* drive = dynamic_cast<const Schema::PhysicalDrive*>(found.get());
        if (drive == nullptr || (!ledSupport && mixedMode && onHbaModePort(*found))) {
            continue;
        }
        selection.set(drive->GetDriveIndex());
    }
    // For the three listed firmware families, position 0 is set too, whichever drives were found.
    if (controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_SAS) ||
        controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KUZAVI) ||
        controller.attributeEquals(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                   ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE)) {
        selection.set(0);
    }
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::Array& array)
{
    BMICDevice& transport = array;
    // Data and spare drives of the array both blink. This visit does not apply the HBA-port
    // trimming of selectBlinkableDrives.
    PhysicalDriveMap selection = selectionFor(transport, array.GetDataDriveMap());
    selection.unite(array.GetSpareDriveMap());
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::LogicalDrive& logicalDrive)
{
    BMICDevice& transport = logicalDrive;
    PhysicalDriveMap selection(transport);
    // The array is found by searching upward from the logical drive's parent. Without an array the
    // selection stays empty. applyDeviceBlink then clears the whole identify map unless
    // concatenate is true.
    Schema::Array* array =
        dynamic_cast<Schema::Array*>(findUp(logicalDrive.GetParent(), ATTR_VALUE_TYPE_ARRAY).get());
    if (array != nullptr) {
        selection.unite(array->GetDataDriveMap());
        // Spares are added only for a logical drive whose RAID attribute exists and differs from
        // RAID 0. A missing RAID attribute leaves them out.
        if (logicalDrive.hasAttribute(ATTR_NAME_RAID) && !logicalDrive.attributeEquals(ATTR_NAME_RAID, ATTR_VALUE_RAID_0)) {
            selection.unite(array->GetSpareDriveMap());
        }
    }
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::DriveCage& cage)
{
    BMICDevice& transport = cage;
    PhysicalDriveMap selection(transport);
    // selectionFor first resizes the cage's map to the transport's drive count, so the source and
    // target given to selectBlinkableDrives have the same length.
    selectBlinkableDrives(cage.GetSharedSelf(), selectionFor(transport, cage.GetDriveMap()), selection);
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::PhysicalDrive& drive)
{
    BMICDevice& transport = drive;
    // An index at or beyond the controller's drive count fails here, before any map is built or
    // any command is sent.
    if (drive.GetDriveIndex() >= transport.getMaxPhysicalDrives()) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    PhysicalDriveMap own(transport);
    own.set(drive.GetDriveIndex());
    PhysicalDriveMap selection(transport);
    // selectBlinkableDrives is given the drive's parent array controller, not the drive itself, as
    // the device to search from.
    selectBlinkableDrives(findParentArrayController(drive.GetSharedSelf()), own, selection);
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::StorageEnclosure& enclosure)
{
    BMICDevice& transport = enclosure;
    // The maps of all cages under the enclosure are merged first, so a drive that appears in more
    // than one cage is still one position.
    PhysicalDriveMap cages(transport);
    for (const Core::DevicePtr& found :
         findDevicesByAttribute(enclosure.GetSharedSelf(), Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_DRIVE_CAGE))) {
        if (Schema::DriveCage* cage = dynamic_cast<Schema::DriveCage*>(found.get())) {
            cages.unite(cage->GetDriveMap());
        }
    }
    PhysicalDriveMap selection(transport);
    selectBlinkableDrives(enclosure.GetSharedSelf(), cages, selection);
    return applyDeviceBlink(transport, selection);
}

Core::OperationReturn WriteDeviceBlink::applyDeviceBlink(BMICDevice& transport, const DriveMap& selection)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    long long interval = 0;
    // The interval must parse and lie between 0 and MAX_BLINK_INTERVAL. For example, "90000" and
    // "-5" are refused as invalid arguments, while "abc" parses as 0 and is accepted. With no
    // interval argument, the interval stays 0.
    if (hasArgument(ATTR_NAME_BLINK_INTERVAL) &&
        (!parseLeadingDecimal(getArgumentString(ATTR_NAME_BLINK_INTERVAL), interval) || interval < 0 ||
         interval > MAX_BLINK_INTERVAL)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BLINK_INTERVAL, result);
        return result;
    }
    const bool concatenate =
        hasArgument(ATTR_NAME_CONCATENATE) && getArgumentString(ATTR_NAME_CONCATENATE) == ATTR_VALUE_CONCATENATE_TRUE;
    // Worked values: interval 0 gives duration 1, 30 gives 301, and the maximum 86400 gives
    // 864001, which fits in 32 bits.
    const uint32_t duration = static_cast<uint32_t>(interval) * 10 + 1;
    const uint64_t driveCount = transport.getMaxPhysicalDrives();
    // Any selected position at or beyond the drive count fails the whole call before the record is
    // sensed, so nothing is sent.
    for (int64_t position = selection.firstSet(); position >= 0; position = selection.firstSet(position + 1)) {
        if (static_cast<uint64_t>(position) >= driveCount) {
            result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
            return result;
        }
    }

    Common::copy_ptr<_MAINTENANCE_OPERATION> record;
    // senseMaintenanceRecord publishes its own status into result when it fails.
    if (!senseMaintenanceRecord(transport, record, result)) {
        return result;
    }
    // The identify map is read out of the sensed record. If it cannot be loaded, the call fails
    // before any edit.
    IdentifyMap map(transport, record, record.byteSize());
    if (!map.loaded()) {
        result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
        return result;
    }
    // Stopping happens only when concatenating with interval 0. Then the sensed duration and
    // elapsed values are kept, and the selected entries lose bit 0. Interval 0 without concatenate
    // instead writes duration 1, and only the selected entries of the cleared map get bit 0.
    const bool stop = concatenate && duration == 1;
    if (!stop) {
        writeLe32(record, MaintenanceRecord::IDENTIFY_DURATION, duration);
        // Elapsed restarts at 0 whenever a new duration is written.
        writeLe32(record, MaintenanceRecord::IDENTIFY_ELAPSED, 0);
    }
    // Without concatenate, every entry is cleared first, so drives outside the selection stop
    // blinking. With concatenate, the sensed entries are kept and only the selected positions
    // change.
    if (!concatenate) {
        for (uint64_t position = 0; position < map.entryCount(); ++position) {
            map.setEntry(position, 0);
        }
    }
    for (int64_t position = selection.firstSet(); position >= 0; position = selection.firstSet(position + 1)) {
        const uint8_t entry = map.entry(static_cast<uint64_t>(position));
        // Only bit 0 of each selected entry is set or cleared. Its other bits keep the sensed
        // value, or zero if the map was cleared.
        map.setEntry(static_cast<uint64_t>(position), stop ? static_cast<uint8_t>(entry & ~1u) : static_cast<uint8_t>(entry | 1u));
    }
    // The map's area in the record is cleared before the edited map is stored. A store failure
    // ends the call with failure and no command.
    map.clearInRecord(record);
    if (!map.storeInRecord(record)) {
        result.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILURE));
        return result;
    }
    // The edited record is sent back with a set-maintenance command marked to bypass the read
    // cache, and the command's status is published into result.
    SetControllerCommand<SetMaintenanceTrait> command(0, 0, record, 0);
    command.setBypassReadCache(true);
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    return result;
}

} // namespace Operations
