/*
 * Lists the storage enclosures behind an array controller and publishes each one as a
 * StorageEnclosure child of the controller. Identify Controller gives the number of boxes to
 * expect. discoverBox then sends one Sense Bus Parameters per box index and turns the reply into
 * statuses, a location, an identity and paths. Keys already built in this visit are kept in
 * seenKeys, so a second box with the same key is merged into the enclosure made earlier.
 * Enclosures that were present before the visit start in a known list. Each one that is found
 * again is struck from that list, and whatever is left at the end is unpublished.
 */
#include "storage_library/operations/discoverStorageEnclosure.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/csmiEnclosureWalk.h"
#include "storage_library/operations/enclosurePaths.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/readStorageEnclosureInfo.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/operations/setText.h"

#include <algorithm>

namespace Operations {

namespace {

// Box indexes 0 to 15 are the only ones probed, however many boxes Identify Controller reports.
constexpr uint8_t MAX_BOXES = 16;
// A box not listed takes its drive cages, and the drives found through them,
// out of the inventory with it.
constexpr unsigned kBoxesUnread = Core::SysMod::UnreadPart::Drives | Core::SysMod::UnreadPart::Enclosures;
// A byte offset into the Identify Controller reply, read as the number of boxes to expect.
constexpr std::size_t IDENTIFY_BOX_COUNT = 160;
// Width in bytes of the serial-number field read from the reply, before it is trimmed.
constexpr std::size_t SERIAL_WIDTH = 24;
// Compared with the bus-device-types byte only when power is not monitored, to mark the supply as
// not redundant.
constexpr uint8_t NOT_REDUNDANT_POWER = 3;

// Fault, temperature and monitoring bits.
constexpr uint8_t FAN_FAILURE = 0x01;
// POWER_DEGRADED and FAN_DEGRADED are tested in the fault byte, the same byte as FAN_FAILURE.
constexpr uint8_t POWER_DEGRADED = 0x08;
constexpr uint8_t FAN_DEGRADED = 0x10;
// The two temperature bits are tested in a separate temperature byte, not in the fault byte.
constexpr uint8_t TEMPERATURE_WARNING = 0x01;
constexpr uint8_t TEMPERATURE_CRITICAL = 0x02;
// A status is derived only when its monitoring bit is set; otherwise it stays empty and is not
// published.
constexpr uint8_t MONITOR_FANS = 0x01;
constexpr uint8_t MONITOR_TEMPERATURE = 0x02;
constexpr uint8_t MONITOR_POWER = 0x08;
// Tested in the 16-bit flags word of the reply.
constexpr uint16_t EXTERNAL = 0x0001;

// Decides which devices the operation visits: array controllers and CSMI host bus adapters.
class DiscoverStorageEnclosureFilter : public Core::Filter {
private:
    // An array controller must pass the controller-status check first, and only then the
    // online-firmware-activation check; the first refusal is the verdict.
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        // For array controllers the status filter's verdict is replaced by the activation filter's
        // verdict only while it is still available.
        if (device->getAttributeString(ATTR_NAME_TYPE) == ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
            FilterControllerStatusNoEncryptionLockoutCheck status;
            verdict = status.filter(device);
            if (verdict.isAvailable()) {
                FilterOFAStatus activation(false);
                verdict = activation.filter(device);
            }
            return verdict;
        }
        // Anything other than an HBA whose adapter type is CSMI is refused as not applicable; a
        // CSMI HBA keeps the default verdict.
        if (device->getAttributeString(ATTR_NAME_TYPE) != ATTR_VALUE_TYPE_HBA ||
            device->getAttributeString(ATTR_NAME_ADAPTER_TYPE) != ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return verdict;
    }
};

// True when any one of fan, power or temperature is in its degraded or warning state.
bool isDegraded(const std::string& fan, const std::string& power, const std::string& temperature)
{
    return fan == ATTR_VALUE_FAN_STATUS_DEGRADED || power == ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED ||
           temperature == ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION;
}

// True on a fan failure or a critical temperature; power never makes an enclosure critical.
bool isCritical(const std::string& fan, const std::string& temperature)
{
    return fan == ATTR_VALUE_FAN_STATUS_FAILURE || temperature == ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION;
}

// The enclosures at or below the controller; with a key, only the first
// whose identity is that key.
Core::DeviceList enclosuresBelow(const Core::DevicePtr& controller)
{
    // The search starts at the controller and walks downwards, collecting every device typed as a
    // storage enclosure.
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE));
    Core::DeviceList found;
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// Returns the first enclosure below the controller that Equals a probe built from the key alone
// (box 0, empty serial), or an empty pointer when none matches.
Core::DevicePtr enclosureWithKey(const Core::DevicePtr& controller, const std::string& key)
{
    const Schema::StorageEnclosure probe(0, std::string(), key);
    Core::DeviceList found = enclosuresBelow(controller);
    for (auto it = found.begin(); it != found.end(); ++it) {
        if ((*it)->Equals(probe)) return *it;
    }
    return Core::DevicePtr();
}

// A merged status: the enclosure's own when it has one, else the new one,
// which is then set.
std::string mergeStatus(Core::Device& enclosure, const char* name, const std::string& value)
{
    // The first value wins: an enclosure that already has the attribute keeps it, and the new
    // value is dropped.
    if (!enclosure.hasAttribute(name)) {
        setText(enclosure, name, value);
        return value;
    }
    return enclosure.getAttributeString(name);
}

// The same key produced a second time in one visit: the box joins the
// enclosure seen before, whose statuses are merged with this reply's.
void mergeIntoSeenEnclosure(const Core::DevicePtr& controller, const std::string& key, uint8_t boxIndex,
                            const EnclosureStatus& status)
{
    // If no enclosure matches, or the match is not a StorageEnclosure, nothing is merged; the box
    // still counts as found in discoverBox.
    const Core::DevicePtr found = enclosureWithKey(controller, key);
    auto* enclosure = dynamic_cast<Schema::StorageEnclosure*>(found.get());
    if (enclosure == nullptr) return;
    // Registers the extra bus box, so the enclosure lists every box that produced this key.
    enclosure->AddBusBox(boxIndex, 0);
    const std::string fan = mergeStatus(*enclosure, ATTR_NAME_FAN_STATUS, status.fan);
    // Power is merged differently from fan and temperature. An empty new value removes the stored
    // one. A stored "not redundant" is overwritten by the new value. Any other stored value is
    // kept and used for the status. With nothing stored, the new value feeds the status but is not
    // stored.
    std::string power = status.powerSupply;
    if (power.empty()) {
        enclosure->removeAttribute(constantText(ATTR_NAME_POWER_SUPPLY_STATUS));
    } else if (enclosure->getAttributeString(ATTR_NAME_POWER_SUPPLY_STATUS) ==
               ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT) {
        setText(*enclosure, ATTR_NAME_POWER_SUPPLY_STATUS, power);
    } else if (enclosure->hasAttribute(ATTR_NAME_POWER_SUPPLY_STATUS)) {
        power = enclosure->getAttributeString(ATTR_NAME_POWER_SUPPLY_STATUS);
    }
    const std::string temperature = mergeStatus(*enclosure, ATTR_NAME_TEMPERATURE_STATUS, status.temperature);
    std::string overall = status.overall;
    // The overall status is recomputed from the merged values, and when neither test applies this
    // reply's own overall status is used.
    if (isDegraded(fan, power, temperature)) {
        overall = ATTR_VALUE_STATUS_DEGRADED;
    } else if (isCritical(fan, temperature)) {
        overall = ATTR_VALUE_STATUS_CRITICAL;
    }
    setText(*enclosure, ATTR_NAME_STATUS, overall);
    // The box index is overwritten, so it names the last box merged into this enclosure.
    enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BOX_INDEX, Core::AttributeValue(boxIndex)));
}

} // namespace

// Turns the status bits of one reply into status texts. For example, monitoring byte 0x0B with
// fault byte 0x08 and temperature byte 0 gives fan OK, power redundant-degraded, temperature OK,
// and therefore an overall status of degraded.
EnclosureStatus EnclosureStatusOf(Schema::ReplyBytes reply)
{
    const uint8_t faults = Schema::replyByte(reply, BusParametersField::FAULT_BITS);
    const uint8_t temperature = Schema::replyByte(reply, BusParametersField::TEMPERATURE_BITS);
    const uint8_t monitored = Schema::replyByte(reply, BusParametersField::MONITORING_BITS);
    EnclosureStatus status;
    if ((monitored & MONITOR_FANS) != 0) {
        // When both fan bits are set, the degraded bit is tested first, so the result is degraded
        // rather than failure.
        status.fan = (faults & FAN_DEGRADED) != 0   ? ATTR_VALUE_FAN_STATUS_DEGRADED
                     : (faults & FAN_FAILURE) != 0 ? ATTR_VALUE_FAN_STATUS_FAILURE
                                                   : ATTR_VALUE_FAN_STATUS_OK;
    }
    // If power is not monitored and the device-types byte is not NOT_REDUNDANT_POWER, powerSupply
    // stays empty.
    if ((monitored & MONITOR_POWER) != 0) {
        status.powerSupply = (faults & POWER_DEGRADED) != 0 ? ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED
                                                            : ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT;
    } else if (Schema::replyByte(reply, BusParametersField::BUS_DEVICE_TYPES) == NOT_REDUNDANT_POWER) {
        status.powerSupply = ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT;
    }
    if ((monitored & MONITOR_TEMPERATURE) != 0) {
        // If both temperature bits are set, the warning bit is tested first, so the result is a
        // warning.
        status.temperature = (temperature & TEMPERATURE_WARNING) != 0    ? ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION
                             : (temperature & TEMPERATURE_CRITICAL) != 0 ? ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION
                                                                         : ATTR_VALUE_TEMPERATURE_STATUS_OK;
    }
    // Critical is tested before degraded, so a fan failure with degraded power gives critical.
    if (isCritical(status.fan, status.temperature)) {
        status.overall = ATTR_VALUE_STATUS_CRITICAL;
    } else if (isDegraded(status.fan, status.powerSupply, status.temperature)) {
        status.overall = ATTR_VALUE_STATUS_DEGRADED;
    } else {
        status.overall = ATTR_VALUE_STATUS_OK;
    }
    return status;
}

std::string EnclosureLocation(Schema::ReplyBytes reply)
{
    // Only the EXTERNAL bit of the flags word is examined; every other bit is ignored.
    return (Schema::replyWord16(reply, BusParametersField::FLAGS) & EXTERNAL) != 0 ? ATTR_VALUE_LOCATION_EXTERNAL
                                                                                   : ATTR_VALUE_LOCATION_INTERNAL;
}

// The operation runs in the top-down, second top-down and association phases.
DiscoverStorageEnclosure::DiscoverStorageEnclosure()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverStorageEnclosure::nameImpl() const
{
    return OPERATION_DISCOVER_STORAGE_ENCLOSURES;
}

Common::shared_ptr<Core::Filter> DiscoverStorageEnclosure::pFilterImpl() const
{
    // A new filter is made on every call, and the caller owns it through the shared pointer.
    return Common::shared_ptr<Core::Filter>(new DiscoverStorageEnclosureFilter());
}

Core::OperationReturn DiscoverStorageEnclosure::visit(Schema::HostBusAdapter& adapter)
{
    // CSMI adapters are handled entirely by discoverCSMIEnclosures.
    return discoverCSMIEnclosures(*this, adapter);
}

Core::OperationReturn DiscoverStorageEnclosure::visit(Schema::ArrayController& controller)
{
    // The result starts as success, and only the Identify Controller command can turn it into a
    // failure.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr self = controller.GetSharedSelf();
    // Snapshot of the enclosures already under the controller; discoverBox erases each one it
    // finds again.
    Core::DeviceList known = enclosuresBelow(self);
    BMICDevice& transport = controller;
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    executeCommandAndPublishStatus(identify, transport, result);
    // The same text is passed to NoteListingAnswered on success and to NoteListingGaveUp on
    // failure.
    const char* const identifyFailed = "Identify Controller failed; its enclosures and their drives were not listed";
    if (result.isSuccess()) {
        NoteListingAnswered(controller, identifyFailed);
        // An expected count of 0 means no box is read at all.
        const uint8_t expected = Schema::replyByte(ReceivedReply(identify), IDENTIFY_BOX_COUNT);
        std::vector<std::string> seenKeys;
        uint8_t found = 0;
        // The loop stops at the 16th index, or once as many enclosures as expected have been
        // found; empty boxes and failed reads do not count toward the expected number.
        for (uint8_t box = 0; box < MAX_BOXES && found < expected; ++box) {
            if (discoverBox(self, transport, box, seenKeys, known)) ++found;
        }
    } else {
        // The drives and enclosures behind a box are marked as unread in the inventory.
        NoteListingGaveUp(controller, identifyFailed, kBoxesUnread);
    }
    // Every enclosure that was not found again is unpublished. When Identify Controller failed,
    // that means every enclosure that was present before.
    for (auto it = known.begin(); it != known.end(); ++it) unpublishDevice(controller, *it);
    return result;
}

bool DiscoverStorageEnclosure::discoverBox(const Core::DevicePtr& controller, BMICDevice& transport,
                                           uint8_t boxIndex, std::vector<std::string>& seenKeys,
                                           Core::DeviceList& known)
{
    // One Sense Bus Parameters command is sent per box index. A failed command is noted against
    // the controller and the box counts as not found.
    SenseBusParametersCommand command(boxIndex, 0, 0);
    const std::string reason =
        "Sense Bus Parameters of box " + Common::toString(boxIndex) + " failed; its enclosure was not listed";
    if (!command.execute(transport)) {
        NoteListingGaveUp(*controller, reason, kBoxesUnread);
        return false;
    }
    NoteListingAnswered(*controller, reason);
    const Schema::ReplyBytes reply = ReceivedReply(command);
    // A box that does not report as present but has drive bays or expanders is still published,
    // just without product, vendor and firmware data.
    const bool identified = Schema::replyByte(reply, BusParametersField::BOX_PRESENT) != 0;
    if (!identified && Schema::replyByte(reply, BusParametersField::DRIVE_BAYS) == 0 &&
        Schema::replyByte(reply, BusParametersField::EXPANDER_COUNT) == 0) {
        return false;
    }
    const uint8_t box = Schema::replyByte(reply, BusParametersField::BOX_NUMBER);
    const std::string serial = ReplyText(reply, BusParametersField::SERIAL_NUMBER, SERIAL_WIDTH);
    const EnclosureStatus status = EnclosureStatusOf(reply);
    // The key is the trimmed serial, or the controller's unique id when the serial is blank,
    // followed by the box index in decimal and a "0". For example, serial "  ABC " at box index 3
    // gives "ABC30".
    std::string key = Common::trim(serial);
    if (key.empty()) key = controller->getAttributeString(ATTR_NAME_UNIQUE_ID);
    key += Common::toDecimalString(boxIndex) + "0";

    // A repeated key adds this box to the enclosure published earlier in this visit, instead of
    // creating a second enclosure.
    if (std::find(seenKeys.begin(), seenKeys.end(), key) != seenKeys.end()) {
        mergeIntoSeenEnclosure(controller, key, boxIndex, status);
        return true;
    }
    seenKeys.push_back(key);
    // Ownership passes to the DevicePtr on the next line; the raw pointer is kept for the typed
    // calls made after that.
    auto* enclosure = new Schema::StorageEnclosure(box, serial, key);
    const Core::DevicePtr device(enclosure);
    enclosure->AddBusBox(boxIndex, 0);
    setText(*enclosure, ATTR_NAME_LOCATION, EnclosureLocation(reply));
    setText(*enclosure, ATTR_NAME_FAN_STATUS, status.fan);
    // An empty power status removes any stale power attribute instead of publishing an empty text.
    if (status.powerSupply.empty()) {
        enclosure->removeAttribute(constantText(ATTR_NAME_POWER_SUPPLY_STATUS));
    } else {
        setText(*enclosure, ATTR_NAME_POWER_SUPPLY_STATUS, status.powerSupply);
    }
    setText(*enclosure, ATTR_NAME_TEMPERATURE_STATUS, status.temperature);
    setText(*enclosure, ATTR_NAME_STATUS, status.overall);
    PublishEnclosurePortAndStatus(*enclosure, *controller, reply);
    // The box index identifies the first box of this enclosure; later merges overwrite it.
    enclosure->setAttribute(Core::AttributePair(ATTR_NAME_BOX_INDEX, Core::AttributeValue(boxIndex)));
    if (identified) {
        enclosure->setAttribute(Core::AttributePair(
            ATTR_NAME_PRODUCT_ID, Core::AttributeValue(ReplyText(reply, BusParametersField::PRODUCT_ID, 16))));
        enclosure->setAttribute(Core::AttributePair(
            ATTR_NAME_VENDOR_ID, Core::AttributeValue(ReplyText(reply, BusParametersField::VENDOR_ID, 8))));
        enclosure->setAttribute(Core::AttributePair(
            ATTR_NAME_FIRMWARE_REVISION,
            Core::AttributeValue(ReplyText(reply, BusParametersField::FIRMWARE_REVISION, 4))));
    }
    PublishEnclosureMultiDomainPaths(*enclosure, *controller, reply);
    publishBackplanePICAttributes(*enclosure, reply);
    // Striking the matching entry from known keeps it out of the unpublish loop at the end of
    // visit. The loop stops after one erase, because the erase invalidates the iterator.
    for (auto it = known.begin(); it != known.end(); ++it) {
        if ((*it)->Equals(*enclosure)) {
            known.erase(it);
            break;
        }
    }
    publishEnclosureMarketingName(device);
    publishDevice(*controller, device);
    return true;
}

} // namespace Operations
