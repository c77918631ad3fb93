/*
 * Publishes the connector ports of an array controller. discoverPorts sends Identify Controller,
 * then PortReplies reads the subsystem information and parameters. The port counts, names and
 * per-port records all come from the subsystem reply. Each port gets an id, a name, a location,
 * optional rate attributes and mode attributes, and external ports also get managed-cable
 * attributes. The ports of each kind are sorted by name before being published, internal ones
 * first.
 */
#include "storage_library/operations/discoverPorts.h"

#include "storage_library/common/list.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/portAttributes.h"
#include "storage_library/schema/port.h"

#include <algorithm>
#include <cstring>

namespace Operations {

namespace {

// Offsets of the internal and external name tables in the subsystem reply, indexed by kind: 0 for
// internal, 1 for external.
constexpr std::size_t kShortNames[] = {504, 600};  // internal, external; 12 bytes apart
constexpr std::size_t kLongNames[] = {1584, 1648}; // 8 bytes apart
constexpr std::size_t kShortNameStride = 12;

class DiscoverPortsFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        // Only the online-firmware-activation check applies, with a pending initiation passing.
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

// The connector name of a port: the long name where the controller has
// them, else the short one, else its position and kind ("2I", "1E").
std::string portName(Schema::ReplyBytes subsystem, bool internal, unsigned index, bool longNames)
{
    const int kind = internal ? 0 : 1;
    std::string name;
    if (longNames) {
        // Example: external index 1 with long names reads LONG_CONNECTOR_WIDTH bytes starting one
        // width past 1648. An all-blank result falls through to the short name at 612, and a blank
        // short name gives "2E".
        name = Common::trim(ReplyText(subsystem, kLongNames[kind] + LONG_CONNECTOR_WIDTH * index, LONG_CONNECTOR_WIDTH));
    }
    if (name.empty()) {
        name = Common::trim(ReplyText(subsystem, kShortNames[kind] + kShortNameStride * index, CONNECTOR_WIDTH));
    }
    if (name.empty()) {
        name = std::to_string(index + 1) + (internal ? "I" : "E");
    }
    return name;
}

} // namespace

bool PortReplies::read(BMICDevice& transport)
{
    // Parameters are sent only once the subsystem command succeeds, and either failure fails the
    // read.
    return subsystem_.execute(transport) && parameters_.execute(transport);
}

Schema::ReplyBytes PortReplies::subsystem() const
{
    return ReplyFields::receivedReply(subsystem_);
}

Schema::ReplyBytes PortReplies::parameters() const
{
    return ReplyFields::receivedReply(parameters_);
}

unsigned PortReplies::count(std::size_t offset, bool internal) const
{
    const Schema::ReplyBytes reply = subsystem();
    if (reply.size() <= offset) {
        return 0;
    }
    // The count byte is capped at PER_KIND, then lowered until the last counted record fits in the
    // reply. Example: a count covering more records than arrived, when only the first five fit,
    // yields 5. A reply too short to hold the count byte gives 0.
    unsigned n = std::min<unsigned>(reply[offset], PortRecords::PER_KIND);
    // A record that did not arrive is no port.
    while (n > 0 && PortRecords::recordOffset(internal, n - 1) + PortRecords::RECORD_SIZE > reply.size()) {
        --n;
    }
    return n;
}

unsigned PortReplies::internalCount() const
{
    return count(PortRecords::INTERNAL_COUNT, true);
}

unsigned PortReplies::externalCount() const
{
    return count(PortRecords::EXTERNAL_COUNT, false);
}

Schema::ReplyBytes PortReplies::record(bool internal, unsigned index) const
{
    const Schema::ReplyBytes reply = subsystem();
    const std::size_t at = PortRecords::recordOffset(internal, index);
    // An out-of-range index or a short reply gives an empty span rather than reading past the
    // reply.
    if (index >= PortRecords::PER_KIND || at + PortRecords::RECORD_SIZE > reply.size()) {
        return Schema::ReplyBytes();
    }
    return reply.subspan(at, PortRecords::RECORD_SIZE);
}

DiscoverPorts::DiscoverPorts() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverPorts::nameImpl() const
{
    return OPERATION_DISCOVER_PORTS;
}

Common::shared_ptr<Core::Filter> DiscoverPorts::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverPortsFilter());
}

bool DiscoverPorts::lessByPortName(const Core::DevicePtr& a, const Core::DevicePtr& b)
{
    const std::string left = a->getAttributeString(ATTR_NAME_PORT_NAME);
    const std::string right = b->getAttributeString(ATTR_NAME_PORT_NAME);
    // Compares byte by byte over the common prefix, then puts the shorter name first. Example:
    // "10I" sorts before "1I" because '0' is below 'I', and "1" sorts before "1I".
    const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
    return order != 0 ? order < 0 : left.size() < right.size();
}

Core::OperationReturn DiscoverPorts::visit(Schema::ArrayController& controller)
{
    return discoverPorts(controller, controller);
}

Core::OperationReturn DiscoverPorts::discoverPorts(Schema::ArrayController& controller, BMICDevice& bmic)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    const char* const identifyFailed = "Identify Controller failed; its ports were not listed";
    // Both the command's own return and the published result must show success before any port is
    // listed.
    if (!executeCommandAndPublishStatus(identify, bmic, result) || !result.isSuccess()) {
        NoteListingGaveUp(controller, identifyFailed, Core::SysMod::UnreadPart::Information);
        return result;
    }
    NoteListingAnswered(controller, identifyFailed);
    const bool longNames = controller.isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool rateLimit = controller.isAttributeTrue(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);
    PortReplies replies;
    const char* const repliesFailed = "its subsystem information or parameters failed; its ports were not listed";
    if (!replies.read(bmic)) {
        NoteListingGaveUp(controller, repliesFailed, Core::SysMod::UnreadPart::Information);
        // result still holds the Identify success here, so a failed subsystem or parameter read
        // returns success with only the give-up note.
        return result;
    }
    NoteListingAnswered(controller, repliesFailed);
    const Core::DevicePtr self = controller.GetSharedSelf();
    const unsigned internal = replies.internalCount();
    const unsigned external = replies.externalCount();
    // Kind 0 is internal and 1 is external, so all internal ports are published before any
    // external one.
    for (int kind = 0; kind < 2; ++kind) {
        const bool inside = kind == 0;
        Common::list<Core::DevicePtr> ports;
        for (unsigned k = 0; k < (inside ? internal : external); ++k) {
            // Port numbers: internal ports first, then the external ones.
            const unsigned number = inside ? k : internal + k;
            // Example: two internal and three external ports get numbers 0, 1 and then 2, 3, 4. k
            // stays the index within its kind for the name and record lookups.
            const Core::DevicePtr port(new Schema::Port(controller.getAddress(), static_cast<uint16_t>(number)));
            port->setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_PORT_ID, static_cast<unsigned char>(number)));
            port->setAttributeIfNotEmpty(
                Core::AttributePair(ATTR_NAME_PORT_NAME, portName(replies.subsystem(), inside, k, longNames)));
            port->setAttributeIfNotEmpty(Core::AttributePair(
                ATTR_NAME_PORT_LOCATION, inside ? ATTR_VALUE_PORT_LOCATION_INTERNAL : ATTR_VALUE_PORT_LOCATION_EXTERNAL));
            if (rateLimit) {
                publishPortPhyRateAttributes(port, replies.subsystem(), inside, k);
            }
            publishPortModeAttributes(self, port, replies.record(inside, k), ReplyFields::receivedReply(identify),
                                      replies.parameters(), static_cast<uint8_t>(number));
            if (!inside) {
                publishManagedCableAttributes(self, port, replies.subsystem(), k);
            }
            ports.push_back(port);
        }
        // Sorting happens per kind, after every port of that kind has its attributes.
        ports.bubbleSort(ports.begin(), ports.end(), &DiscoverPorts::lessByPortName);
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            publishDevice(controller, *it);
        }
    }
    return result;
}

} // namespace Operations
