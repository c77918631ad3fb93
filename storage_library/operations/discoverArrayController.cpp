/*
 * Builds one device for each array controller the storage adapter walk reports, and publishes the
 * devices under the root in order of location text. A controller whose address status is OK and
 * that answers identify becomes an ArrayController sized from the identify reply. Any other
 * becomes a FailedArrayController with a status mapped from the address text, and both kinds get
 * attributes from the address fields. Each visit records, per thread, the controllers it handed to
 * the root together with their walk addresses. RenewArrayControllers uses that record with a later
 * walk to build again, and replace, any controller whose later address read the status or PCI
 * location the first one lacked.
 */
#include "storage_library/operations/discoverArrayController.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/writeAllowedControllerDiscovery.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/controllerMarketingName.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/timedOutTargets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace Operations {

namespace {

namespace TA = Core::SysMod;

// A controller the calling thread's last controller discovery handed to the
// root, by its unique id, and the address of the walk it was built from.
struct BuiltController {
    // The walked address text, parsed again later to compare with a later walk's fields.
    std::string address;
    // The unique id the controller had when published, used to find it among the root's children.
    std::string id;
};

std::vector<BuiltController>& builtControllers()
{
    // Thread-local, so the controllers a visit records are seen only by RenewArrayControllers on
    // the same thread.
    thread_local std::vector<BuiltController> built;
    return built;
}

// Whether a later walk read what the first left unread of a controller: its
// status, or its configuration (the PCI location its identity is made of).
bool ReadMoreOf(const TA::TransportAddress& first, const TA::TransportAddress& later)
{
    // Example: a first status of FAILED and a later OK counts as more. Two OK statuses with the
    // same non-empty PCI location do not, and nothing is rebuilt.
    return (first[TA::TA_STATUS] != "OK" && later[TA::TA_STATUS] == "OK") ||
           (first[TA::TA_PCI_LOCATION].empty() && !later[TA::TA_PCI_LOCATION].empty());
}

constexpr const char* kUnknown = "UNKNOWN";
// Passed as the first argument of both feature-pages reads; kFeaturePagesLength bounds how much of
// a reply is kept.
constexpr uint32_t kFeaturePagesTarget = 0xFFFF0000u;
constexpr std::size_t kFeaturePagesLength = 512;

// Where the controller sits, from the location text of its address.
struct ControllerLocation {
    // Empty when the location is UNKNOWN; otherwise it holds the text before the first colon,
    // which chooses how the rest is split.
    std::string kind;
    std::string slot = kUnknown;
    std::string bladeSlot = "NA";
    std::string rootPort = kUnknown;
    std::string mCabinet = kUnknown;
    std::string blade = kUnknown;
    std::string mezzanine = kUnknown;
    std::string cCabinet = kUnknown;
    std::string cell = kUnknown;
    std::string ioCabinet = kUnknown;
    std::string ioBay = kUnknown;
    std::string ioChassis = kUnknown;
    std::string cSlot = kUnknown;
};

// Fills the targets from the colon-separated parts; the last target takes
// the remainder. When the text has fewer parts, the missing targets keep
// their start values.
void splitParts(const std::string& rest, std::initializer_list<std::string*> targets)
{
    std::size_t at = 0;
    std::size_t index = 0;
    for (std::string* target : targets) {
        // The last target is cut with npos, so for an S location the rest 3:4 becomes the slot 3:4
        // whole.
        const bool last = index + 1 == targets.size();
        const std::size_t colon = last ? std::string::npos : rest.find(':', at);
        *target = rest.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Running out of colons early leaves the later targets unchanged: the rest 2:5 of an M
        // location sets rootPort 2 and slot 5 and leaves the other three UNKNOWN.
        if (colon == std::string::npos) return;
        at = colon + 1;
        ++index;
    }
}

ControllerLocation parseLocation(const std::string& text)
{
    ControllerLocation location;
    // UNKNOWN, or text without a colon, gives no parts; a kind other than S, T, M or C keeps every
    // part at its start value.
    if (text == kUnknown) return location;
    const std::size_t colon = text.find(':');
    location.kind = text.substr(0, colon);
    if (colon == std::string::npos) return location;
    const std::string rest = text.substr(colon + 1);
    ControllerLocation& l = location;
    if (l.kind == "S") {
        splitParts(rest, {&l.slot});
    } else if (l.kind == "T") {
        splitParts(rest, {&l.bladeSlot, &l.slot});
    } else if (l.kind == "M") {
        splitParts(rest, {&l.rootPort, &l.slot, &l.mCabinet, &l.blade, &l.mezzanine});
    } else if (l.kind == "C") {
        splitParts(rest, {&l.cCabinet, &l.cell, &l.ioCabinet, &l.ioBay, &l.ioChassis, &l.cSlot});
    }
    return location;
}

std::string partOrMinusOne(const std::string& part)
{
    // Used for C locations, so an unread part publishes -1 instead of UNKNOWN.
    return part == kUnknown ? std::string("-1") : part;
}

std::string locationSortKey(const std::string& address)
{
    std::string location = TA::GetTransportAddressField(address, TA::TA_LOCATION);
    // Keys compare as plain strings, so S:10 sorts before S:2.
    if (location == kUnknown) location = "S:0";
    return location;
}

// The identify reply as received, and the feature pages (zero-filled unless
// read) when the reply says the controller has them.
struct IdentifyReplies {
    std::vector<unsigned char> identify;
    std::vector<unsigned char> featurePages = std::vector<unsigned char>(kFeaturePagesLength, 0);
    // Set whenever identify says the pages exist, even when reading them failed and they stayed
    // zero.
    bool featurePagesRequested = false;
};

// False when identify fails; a failed feature-pages read leaves them zero.
bool identifyController(BMICDevice& transport, IdentifyReplies& replies)
{
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    // On failure the replies are left untouched.
    if (!identify.execute(transport)) return false;
    const unsigned char* bytes = identify.getBuffer().bytes();
    replies.identify.assign(bytes, bytes + identify.replyLength());
    replies.featurePagesRequested = supportsFeaturePages(replies.identify);
    if (replies.featurePagesRequested) {
        // The first answer is not looked at; the second may come from the
        // read cache.
        GetSenseFeaturePages first(kFeaturePagesTarget, 0, 0);
        (void)first.execute(transport);
        GetSenseFeaturePages second(kFeaturePagesTarget, 0, 0);
        if (second.execute(transport)) {
            // A reply longer than the buffer is cut to 512 bytes; a shorter one leaves the rest
            // zero.
            const std::size_t length = std::min(second.replyLength(), kFeaturePagesLength);
            std::memcpy(replies.featurePages.data(), second.getBuffer().bytes(), length);
        }
    }
    return true;
}

uint16_t bmicParameter(Schema::ReplyBytes identify, std::size_t offset, uint16_t fallback)
{
    // Example: a word of 0 at offset 152 gives CLASSIC_LOGICAL_DRIVES.
    const uint16_t value = Schema::replyWord16(identify, offset);
    return value != 0 ? value : fallback;
}

} // namespace

DiscoverArrayController::DiscoverArrayController()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverArrayController::nameImpl() const
{
    return OPERATION_DISCOVER_ARRAY_CONTROLLERS;
}

Core::OperationReturn DiscoverArrayController::visit(Schema::ModRoot& root)
{
    // Always success: an unreadable controller is published as a failed one, and an unnamed one is
    // skipped.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    StorageAdapterIterator iterator;
    std::vector<std::string> addresses(iterator.arrayControllers.begin(), iterator.arrayControllers.end());
    SortControllerAddressesByLocation(addresses);
    std::vector<BuiltController>& built = builtControllers();
    // Only the latest visit's controllers stay recorded for RenewArrayControllers.
    built.clear();
    for (const std::string& address : addresses) {
        Core::DevicePtr controller = DiscoverOneArrayController(address);
        // An address whose name lookup fails, or whose discovery is not allowed, yields no device
        // and is not recorded.
        if (controller) {
            publishDevice(root, controller);
            built.push_back(BuiltController{address, controller->GetUniqueId()});
        }
    }
    return result;
}

namespace {

// Builds the controller listed under the root with the id again from the
// later walk's address, what only the first walk read kept, and puts it in
// the listed one's place.
void RenewArrayController(Core::Device& root, const std::string& id, const TA::TransportAddress& first,
                          TA::TransportAddress later)
{
    Core::DevicePtr listed;
    // Stops at the first child with a matching unique id; a controller no longer under the root is
    // left alone.
    for (Core::DeviceIterator it = root.ChildrenBegin(); it != root.ChildrenEnd() && !listed; ++it) {
        if ((*it)->GetUniqueId() == id) listed = *it;
    }
    if (!listed) return;
    // Fields the later walk left empty are taken from the first walk, so the rebuilt address keeps
    // everything the first walk read that the later one did not.
    for (unsigned int field = 0; field < TA::TRANSPORT_ADDRESS_FIELDS; ++field) {
        if (later[field].empty()) later[field] = first[field];
    }
    const std::string renewedAddress = TA::FormatTransportAddress(later);
    // Built exactly as during the visit, so the renewed address can still yield no device or a
    // failed one.
    Core::DevicePtr renewed = DiscoverOneArrayController(renewedAddress);
    // One that answered its identify stays, should the controller built
    // again not answer it: what the later walk read is then not in it.
    if (!renewed || (dynamic_cast<Schema::FailedArrayController*>(renewed.get()) != nullptr &&
                     dynamic_cast<Schema::FailedArrayController*>(listed.get()) == nullptr)) {
        TA::NoteDiscoveryGaveUp(renewedAddress, "what a later walk read of it could not be used",
                                TA::UnreadPart::Information);
        return;
    }
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                           "A later walk read more of controller %s: it is built again from that walk",
                           later[TA::TA_INSTANCE_ID].c_str());
    // The renewed device takes the listed one's place under the root.
    root.ReplaceDevice(listed, renewed);
}

} // namespace

void RenewArrayControllers(Core::Device& root, const Common::list<std::string>& walked)
{
    std::vector<BuiltController> built;
    // Swapping empties the thread's record, so calling this again before another visit renews
    // nothing.
    built.swap(builtControllers());
    for (const BuiltController& entry : built) {
        TA::TransportAddress first;
        TA::ParseTransportAddress(entry.address, first);
        for (const std::string& address : walked) {
            TA::TransportAddress later;
            TA::ParseTransportAddress(address, later);
            // Only the first walked address with the same instance id that read more is used. The
            // break holds even when RenewArrayController keeps the listed device.
            if (first[TA::TA_INSTANCE_ID] == later[TA::TA_INSTANCE_ID] && ReadMoreOf(first, later)) {
                RenewArrayController(root, entry.id, first, later);
                break;
            }
        }
    }
}

void SortControllerAddressesByLocation(std::vector<std::string>& addresses)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(addresses.size());
    for (std::string& address : addresses) keyed.emplace_back(locationSortKey(address), std::move(address));
    // Adjacent pairs are swapped whenever the first key is not less than the second, so after all
    // passes the keys run in ascending order.
    for (std::size_t n = keyed.size(); n > 1; --n) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!(keyed[i].first < keyed[i + 1].first)) std::swap(keyed[i], keyed[i + 1]);
        }
    }
    for (std::size_t i = 0; i < keyed.size(); ++i) addresses[i] = std::move(keyed[i].second);
}

std::string ArrayControllerIdentity(const Core::SysMod::TransportAddress& fields)
{
    // The trimmed location, the PCI location and the instance id, joined by colons.
    const std::string text =
        Common::trim(fields[TA::TA_LOCATION]) + ":" + fields[TA::TA_PCI_LOCATION] + ":" + fields[TA::TA_INSTANCE_ID];
    std::array<unsigned char, 256> buffer{};
    // At most 255 bytes are copied and the rest of the buffer stays zero, so texts that differ
    // only beyond their first 255 bytes get the same identity.
    std::memcpy(buffer.data(), text.data(), std::min<std::size_t>(text.size(), buffer.size() - 1));
    // The CRC-32 runs over all 256 bytes with a start value of 0 and is returned as decimal text.
    return Common::toString(static_cast<unsigned int>(Core::crc32(0, buffer.data(), buffer.size())));
}

ReportedControllerSlot ReadReportedControllerSlot(Schema::ReplyBytes identify)
{
    ReportedControllerSlot slot;
    // When the 32-bit word at offset 240 is above 453, the slot is the 16-bit word at 453 and
    // fromByteField is cleared. Otherwise it is the byte at 189, and fromByteField keeps its start
    // value.
    if (Schema::replyWord32(identify, 240) > 453) {
        slot.text = Common::toString(static_cast<unsigned int>(Schema::replyWord16(identify, 453)));
        slot.fromByteField = false;
    } else {
        slot.text = Common::toString(static_cast<unsigned int>(Schema::replyByte(identify, 189)));
    }
    return slot;
}

void PublishFailedControllerStatus(Core::Device& controller, const std::string& statusText)
{
    static const std::pair<const char*, const char*> kExact[] = {
        {"FAILED_COMMUNICATION", ATTR_VALUE_STATUS_COMMUNICATION_FAILED},
        {"OFFLINE", ATTR_VALUE_STATUS_OFFLINE},
        {"POWEROFF", ATTR_VALUE_STATUS_POWEROFF},
        {"BAD_DRIVER", ATTR_VALUE_STATUS_SYS_PQI_DRIVER_CONFLICT},
        {"MISSING_NODE", ATTR_VALUE_STATUS_MISSING_NODE},
    };
    // Exact texts are tried first, so FAILED_COMMUNICATION maps to communication failed rather
    // than locked up.
    for (const auto& [text, status] : kExact) {
        if (statusText == text) {
            controller.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, status));
            return;
        }
    }
    // Any text not starting with FAILED, the empty one included, publishes the unknown status.
    if (statusText.rfind("FAILED", 0) != 0) {
        controller.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_UNKNOWN));
        return;
    }
    controller.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_LOCKED_UP));
    // "FAILED", one separator, then the lock-up code in hexadecimal. A code
    // of more than eight digits has no value and publishes nothing.
    if (statusText.size() > 7) {
        // Example: FAILED:1A2B gives the code 6699, published as decimal text.
        uint32_t code = 0;
        if (Common::parseHexU32(statusText.substr(7), code) != 2) {
            PublishIfNotEmpty(controller, ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE, Common::toString(code));
        }
    }
}

void PublishArrayControllerAttributes(Core::Device& controller, const Core::SysMod::TransportAddress& fields,
                                      const std::string& controllerName, const ReportedControllerSlot& reported)
{
    const ControllerLocation location = parseLocation(fields[TA::TA_LOCATION]);

    PublishIfNotEmpty(controller, ATTR_NAME_DRIVER_VERSION, fields[TA::TA_DRIVER_VERSION]);
    PublishIfNotEmpty(controller, ATTR_NAME_DRIVER_NAME, fields[TA::TA_DRIVER_FILE]);
    const std::string& support = fields[TA::TA_DRIVER_FEATURE_SUPPORT];
    // Support needs only the YES prefix, while enabled needs the exact text YES:ENABLED, so YES
    // alone is supported but not enabled.
    PublishIfNotEmpty(controller, ATTR_NAME_DRIVER_SUPPORTS_GLIMBO,
            support.rfind("YES", 0) == 0 ? ATTR_VALUE_DRIVER_SUPPORTS_GLIMBO_TRUE
                                         : ATTR_VALUE_DRIVER_SUPPORTS_GLIMBO_FALSE);
    PublishIfNotEmpty(controller, ATTR_NAME_DRIVER_ENABLES_GLIMBO,
            support == "YES:ENABLED" ? ATTR_VALUE_DRIVER_ENABLES_GLIMBO_TRUE : ATTR_VALUE_DRIVER_ENABLES_GLIMBO_FALSE);
    PublishIfNotEmpty(controller, ATTR_NAME_BUS_TYPE, ATTR_VALUE_BUS_TYPE_PCI);
    // Only a T location can replace the NA start value of bladeSlot.
    if (location.bladeSlot != "NA") PublishIfNotEmpty(controller, ATTR_NAME_BLADE_SLOT, location.bladeSlot);
    PublishPciLocation(controller, fields[TA::TA_PCI_LOCATION]);

    // An unread location slot falls back to the reported slot, and for an S location a reported
    // slot that is set wins over the parsed one.
    const std::string slot = location.slot == kUnknown ? reported.text : location.slot;
    const bool reportedSlotHolds = location.kind == "S" && !reported.IsUnset();
    PublishIfNotEmpty(controller, ATTR_NAME_SLOT, reportedSlotHolds ? reported.text : slot);
    // C and M locations publish the slot attribute again: C from its own slot part, M from the
    // slot chosen above.
    if (location.kind == "C") {
        PublishIfNotEmpty(controller, ATTR_NAME_CABINET, partOrMinusOne(location.cCabinet));
        PublishIfNotEmpty(controller, ATTR_NAME_CELL, partOrMinusOne(location.cell));
        PublishIfNotEmpty(controller, ATTR_NAME_IO_CABINET, partOrMinusOne(location.ioCabinet));
        PublishIfNotEmpty(controller, ATTR_NAME_IO_BAY, partOrMinusOne(location.ioBay));
        PublishIfNotEmpty(controller, ATTR_NAME_IO_CHASSIS, partOrMinusOne(location.ioChassis));
        PublishIfNotEmpty(controller, ATTR_NAME_SLOT, partOrMinusOne(location.cSlot));
    } else if (location.kind == "M") {
        PublishIfNotEmpty(controller, ATTR_NAME_SLOT, slot);
        PublishIfNotEmpty(controller, ATTR_NAME_CABINET, location.mCabinet);
        PublishIfNotEmpty(controller, ATTR_NAME_BLADE, location.blade);
        PublishIfNotEmpty(controller, ATTR_NAME_ROOT_PORT, location.rootPort);
        PublishIfNotEmpty(controller, ATTR_NAME_MEZZ_INFO, location.mezzanine);
    }

    // The ids start at 0 and the parse results are ignored; each id is published both as decimal
    // text and as the address's own hexadecimal text.
    uint32_t ssDeviceId = 0;
    uint32_t deviceId = 0;
    (void)Common::parseHexU32(fields[TA::TA_SUBSYSTEM_DEVICE_ID], ssDeviceId);
    (void)Common::parseHexU32(fields[TA::TA_DEVICE_ID], deviceId);
    PublishIfNotEmpty(controller, ATTR_NAME_SUBSYSTEM_ID, Common::toString(ssDeviceId));
    PublishIfNotEmpty(controller, ATTR_NAME_SUBSYSTEM_ID_HEX, fields[TA::TA_SUBSYSTEM_DEVICE_ID]);
    PublishIfNotEmpty(controller, ATTR_NAME_DEVICE_ID, Common::toString(deviceId));
    PublishIfNotEmpty(controller, ATTR_NAME_DEVICE_ID_HEX, fields[TA::TA_DEVICE_ID]);
    // For the firmware family compared here, the slot is published once more as the fixed text 0b.
    if (GetControllerFirmwareFamily(controllerName) == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA) {
        PublishIfNotEmpty(controller, ATTR_NAME_SLOT, "0b");
    }
    PublishIfNotEmpty(controller, ATTR_NAME_CONTROLLER_NAME, controllerName);
    std::string marketing = GetControllerMarketingName(controller);
    // The address description replaces a marketing name that is empty or equal to the one text
    // compared here.
    if ((marketing.empty() || marketing == "Vela Array") && !fields[TA::TA_DESCRIPTION].empty()) {
        marketing = fields[TA::TA_DESCRIPTION];
    }
    PublishIfNotEmpty(controller, ATTR_NAME_MARKETING_NAME, marketing);
}

Core::DevicePtr DiscoverOneArrayController(const std::string& address)
{
    TA::TransportAddress fields;
    TA::ParseTransportAddress(address, fields);
    uint32_t ssDeviceId = 0;
    uint32_t deviceId = 0;
    (void)Common::parseHexU32(fields[TA::TA_SUBSYSTEM_DEVICE_ID], ssDeviceId);
    (void)Common::parseHexU32(fields[TA::TA_DEVICE_ID], deviceId);
    // The name is looked up by the decimal texts of the subsystem device id and the device id.
    const std::string name = LookupControllerName(Common::toString(ssDeviceId), Common::toString(deviceId));
    if (name.empty() || !IsControllerDiscoveryAllowed(name)) return Core::DevicePtr();

    // The identity comes only from address fields, so a usable and a failed controller built from
    // one address get the same identity.
    const std::string identity = ArrayControllerIdentity(fields);
    std::string status = fields[TA::TA_STATUS];
    ReportedControllerSlot reported;
    Core::DevicePtr controller;
    if (status == "OK") {
        // The transport starts with the classic drive limits; the controller itself is sized from
        // the identify reply.
        ConcreteBMICDevice transport(address, BmicLimits::CLASSIC_LOGICAL_DRIVES, BmicLimits::CLASSIC_PHYSICAL_DRIVES);
        IdentifyReplies replies;
        const char* const unidentified = "Identify Controller failed; the controller was not read";
        if (identifyController(transport, replies)) {
            // A controller built again from a later walk answered what the
            // first one built could not.
            TA::NoteDiscoveryAnswered(address, unidentified);
            const Schema::ReplyBytes identify(replies.identify);
            reported = ReadReportedControllerSlot(identify);
            auto* usable = new Schema::ArrayController(
                address, 0, bmicParameter(identify, 152, BmicLimits::CLASSIC_LOGICAL_DRIVES),
                bmicParameter(identify, 156, BmicLimits::CLASSIC_PHYSICAL_DRIVES), identity);
            controller = Core::DevicePtr(usable);
            usable->SetRaidSupportFlags(identify, replies.featurePages, replies.featurePagesRequested);
        } else {
            // A controller that does not answer identify gets the communication-failed status
            // below.
            status = "FAILED_COMMUNICATION";
            TA::NoteDiscoveryGaveUp(address, unidentified);
        }
    }
    // Reached for every status other than OK, and whenever identify failed.
    if (!controller) {
        controller = Core::DevicePtr(new Schema::FailedArrayController(identity));
        PublishFailedControllerStatus(*controller, status);
    }
    PublishArrayControllerAttributes(*controller, fields, name, reported);
    return controller;
}

} // namespace Operations
