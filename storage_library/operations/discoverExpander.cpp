/*
 * Finds the SAS expanders that the operating system maps behind an array controller and publishes
 * each as an Expander under the controller or under a storage enclosure. Both visits lead into
 * discoverExpanders. The controller visit passes NO_BOX and an empty list. The enclosure visit
 * first asks Sense Bus Parameters for the indexes its box lists. Each candidate is sent
 * identify-physical-drive through the nearest array controller, and the first failure records that
 * the enclosure listing gave up and ends the walk. publishExpanderAttributes turns each identify
 * record into port, box, identity, WWID and active-path attributes.
 */
#include "storage_library/operations/discoverExpander.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"

#include <algorithm>

namespace Operations {

namespace {

// Key under which the physical device map groups expanders.
constexpr unsigned char EXPANDER_DEVICE_TYPE = 5;
// The box index of devices outside any box.
constexpr uint8_t NO_BOX = 0xFF;
// Caps the count byte of the sense reply: a count of 200 reads only 25 indexes.
constexpr std::size_t MAX_BOX_EXPANDERS = 25;

class DiscoverExpanderFilter : public Core::Filter {
private:
    // Two steps decide availability. First, the activation status of the nearest array controller
    // above; none found leaves the default verdict. Second, the type: an enclosure needs a box
    // index attribute, any other device must be an array controller, and everything else is marked
    // not applicable.
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        Core::DeviceFinder finder(device);
        finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        const Core::DevicePtr controller = finder.findFirst(Core::DeviceFinder::DIRECTION_UP);
        if (controller) {
            FilterOFAStatus activation(false);
            verdict = activation.filter(controller);
        }
        if (!verdict.isAvailable()) return verdict;
        const std::string type = device->getAttributeString(ATTR_NAME_TYPE);
        if (type == ATTR_VALUE_TYPE_STORAGE_ENCLOSURE ? !device->hasAttribute(ATTR_NAME_BOX_INDEX)
                                                      : type != ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return verdict;
    }
};

void setField(Core::Device& device, const char* name, const std::string& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, Core::AttributeValue(value)));
}

// Identity, port, box and active path of an expander from its identify
// record, as the nearest array controller sees it.
void publishExpanderAttributes(Core::Device& expander, const Core::Device* controller, Schema::ReplyBytes reply)
{
    if (controller != nullptr) setField(expander, ATTR_NAME_PORT, PortName(*controller, reply));
    const uint8_t box = Schema::replyByte(reply, IdentifyDriveField::BOX);
    // Box values 0 and 0xFF both mean no box, and nothing is published for them.
    if (box != 0 && box != 0xFF) setField(expander, ATTR_NAME_BOX, Common::toDecimalString(box));
    setField(expander, ATTR_NAME_VENDOR_ID, ReplyField(reply, IdentifyDriveField::VENDOR_ID, 8));
    setField(expander, ATTR_NAME_PRODUCT_ID, ReplyField(reply, IdentifyDriveField::EXPANDER_PRODUCT_ID, 16));
    setField(expander, ATTR_NAME_FIRMWARE_REVISION, ReplyField(reply, IdentifyDriveField::FIRMWARE_REVISION, 8));
    // The WWID is published only when the reply holds all 8 of its bytes.
    if (reply.size() >= IdentifyDriveField::WWID + 8) {
        setField(expander, ATTR_NAME_WWID, Common::bytesToHex(reply.data() + IdentifyDriveField::WWID, 8));
    }
    const uint8_t active = Schema::replyByte(reply, IdentifyDriveField::ACTIVE_PATH);
    // The active path is published only when the controller supports multipath, the index is below
    // PATH_COUNT and its bit is set in the present-paths mask. For example, active 1 with mask
    // 0b01 publishes nothing.
    if (controller == nullptr || controller->getAttributeString(ATTR_NAME_MULTI_PATH_SUPPORTED) !=
                                     ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE ||
        active >= PATH_COUNT || (Schema::replyByte(reply, IdentifyDriveField::PRESENT_PATHS) & (1u << active)) == 0) {
        return;
    }
    const std::string port =
        controller->isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)
            ? Common::trim(LongConnectorName(reply, IdentifyDriveField::LONG_CONNECTOR_NAMES, active))
            : PathConnector(reply, active);
    setField(expander, ATTR_NAME_ACTIVE_PATH_PORT, port);
    setField(expander, ATTR_NAME_ACTIVE_PATH_BOX,
             Common::toDecimalString(Schema::replyByte(reply, IdentifyDriveField::PATH_BOXES + active)));
}

} // namespace

DiscoverExpander::DiscoverExpander() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverExpander::nameImpl() const
{
    return OPERATION_DISCOVER_EXPANDERS;
}

Common::shared_ptr<Core::Filter> DiscoverExpander::pFilterImpl() const
{
    return sharedFilter<DiscoverExpanderFilter>();
}

Core::OperationReturn DiscoverExpander::visit(Schema::ArrayController& controller)
{
    // The controller serves as parent, transport and SCSI device. NO_BOX with an empty list keeps
    // only expanders whose identify box index is 0xFF.
    return discoverExpanders(controller, controller, controller, NO_BOX, {});
}

Core::OperationReturn DiscoverExpander::visit(Schema::StorageEnclosure& enclosure)
{
    const Core::DevicePtr controller =
        enclosure.HasParent() ? findParentArrayController(enclosure.GetParent()) : Core::DevicePtr();
    // Both transport interfaces must come from the parent array controller; an enclosure without
    // one fails before any command.
    auto* transport = dynamic_cast<ConcreteBMICDevice*>(controller.get());
    auto* scsi = dynamic_cast<ConcreteSCSIDevice*>(controller.get());
    if (transport == nullptr || scsi == nullptr) return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    const auto boxIndex = static_cast<uint8_t>(Common::toUnsignedChar(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX)));
    std::vector<uint16_t> listed;
    SenseBusParametersCommand command(boxIndex, 0, 0);
    // A failed sense leaves listed empty, so discoverExpanders falls back to matching each
    // expander's reported box index against this box.
    if (command.execute(*transport)) {
        const Schema::ReplyBytes reply = ReceivedReply(command);
        const std::size_t count =
            std::min<std::size_t>(Schema::replyByte(reply, BusParametersField::EXPANDER_COUNT), MAX_BOX_EXPANDERS);
        for (std::size_t k = 0; k < count; ++k) {
            // The indexes are 16-bit words laid two bytes apart from EXPANDER_INDEXES; k = 2 reads
            // the word at EXPANDER_INDEXES + 4.
            listed.push_back(Schema::replyWord16(reply, BusParametersField::EXPANDER_INDEXES + 2 * k));
        }
    }
    return discoverExpanders(enclosure, *transport, *scsi, boxIndex, listed);
}

Core::OperationReturn DiscoverExpander::discoverExpanders(Core::Device& parent, BMICDevice& transport,
                                                          ConcreteSCSIDevice& scsi, uint8_t boxIndex,
                                                          const std::vector<uint16_t>& listed)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller = findParentArrayController(parent.GetSharedSelf());
    Core::SysMod::PhysicalDeviceMap devices(scsi.getAddress());
    // With no expanders mapped, the answer is success and no command is sent.
    if (devices.count(EXPANDER_DEVICE_TYPE) == 0) return result;
    for (auto it = devices.begin(EXPANDER_DEVICE_TYPE); it != devices.end(EXPANDER_DEVICE_TYPE) && result.isSuccess();
         ++it) {
        // device owns the expander at once, so one skipped by continue is released at the end of
        // the iteration.
        auto* expander = new Schema::Expander(*it);
        const Core::DevicePtr device(expander);
        const uint16_t index = Schema::GetExpanderDeviceIndex(*expander);
        const bool isListed = std::find(listed.begin(), listed.end(), index) != listed.end();
        // A non-empty list skips the unlisted expanders before any identify is sent.
        if (!listed.empty() && !isListed) continue;
        Schema::IdentifyPhysicalDriveReply reply;
        result = Schema::SendIdentifyPhysicalDrive(controller, transport, index, reply);
        // The controller's expanders are visited from the controller and
        // from each enclosure: one visit may read what another could not.
        const std::string reason = "Identify Physical Drive of expander " + Common::toString(index) +
                                   " failed; it and the expanders after it were not listed";
        // The listing status is noted on the array controller when one was found, otherwise on the
        // parent itself.
        const Core::Device& listing = controller ? *controller : parent;
        if (!result.isSuccess()) {
            NoteListingGaveUp(listing, reason, Core::SysMod::UnreadPart::Enclosures);
            break;
        }
        NoteListingAnswered(listing, reason);
        const Schema::ReplyBytes bytes(reply.bytes(), reply.byteSize());
        // Listed expanders are published whatever box they report. The others are published only
        // when the reply's box index equals boxIndex.
        if (!isListed && Schema::replyByte(bytes, IdentifyDriveField::BOX_INDEX) != boxIndex) continue;
        publishExpanderAttributes(*expander, controller.get(), bytes);
        publishDevice(parent, device);
    }
    return result;
}

} // namespace Operations
