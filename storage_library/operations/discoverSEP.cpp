/*
 * Finds the enclosure processors (SEPs) behind array controllers and storage enclosures and
 * publishes them. The controller visit runs discoverSEPs with box 255 and no index list. The
 * enclosure visit either republishes the SEP that an enclosure under a host bus adapter already
 * carries, or reads the enclosure's bus parameters and passes on the device indexes they list.
 * discoverSEPs picks SEPs from the controller's physical-device map. publishSEP identifies each
 * one and fills in its port, box, identity, WWID and active-path attributes before publishing it.
 */
#include "storage_library/operations/discoverSEP.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <vector>

namespace Operations {

namespace {

// The key under which the physical-device map holds SEP addresses.
constexpr unsigned char kSepDeviceType = 6;
constexpr uint8_t kControllerBox = 255;
// The product id of a SEP's identify reply (16 characters).
constexpr std::size_t kProductId = 20;

bool isArrayController(const Core::Device& device)
{
    return device.attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
}

// The eight bytes from IdentifyDriveField::WWID, each converted by byteToHex and appended in reply
// order.
std::string wwidText(Schema::ReplyBytes reply)
{
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        text += Common::byteToHex(Schema::replyByte(reply, IdentifyDriveField::WWID + i));
    }
    return text;
}

// SEPs are looked for on array controllers and on enclosures that a host
// bus adapter reports or that have a box index.
class DiscoverSEPFilter : public Core::Filter {
private:
    // Walks up from the device, the device itself included, to the nearest array controller. If
    // one is found, its FilterOFAStatus(true) verdict becomes the base verdict; otherwise the
    // default FilterReturn is used. An enclosure under an adapter with no array controller above
    // it therefore keeps the default verdict.
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        Core::DevicePtr controller = device;
        while (controller && !isArrayController(*controller)) {
            controller = controller->HasParent() ? controller->GetParent() : Core::DevicePtr();
        }
        if (controller) {
            verdict = FilterOFAStatus(true).filter(controller);
        }
        if (isArrayController(*device)) {
            return verdict;
        }
        if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
            const bool behindAdapter =
                device->HasParent() && device->GetParent()->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA);
            if (behindAdapter || device->hasAttribute(ATTR_NAME_BOX_INDEX)) {
                return verdict;
            }
        }
        // Any other device, or an enclosure with neither an adapter parent nor a box index, is
        // marked not applicable on top of the base verdict.
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        return verdict;
    }
};

} // namespace

DiscoverSEP::DiscoverSEP() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverSEP::nameImpl() const
{
    return OPERATION_DISCOVER_SEPS;
}

Common::shared_ptr<Core::Filter> DiscoverSEP::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverSEPFilter());
}

Core::OperationReturn DiscoverSEP::visit(Schema::ArrayController& controller)
{
    // The controller serves as visited device, BMIC transport and SCSI transport. With no list,
    // every SEP is box-checked against 255.
    return discoverSEPs(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), controller, controller, controller,
                        kControllerBox, 0, nullptr);
}

Core::OperationReturn DiscoverSEP::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller =
        enclosure.HasParent() ? findParentController(enclosure.GetParent()) : Core::DevicePtr();
    // An enclosure under an adapter sends no command. Its own SEP, if any, gets its component
    // versions and is published under the enclosure; without one the visit still succeeds.
    if (controller && controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA)) {
        const Core::DevicePtr sep = enclosure.GetSEP();
        if (sep) {
            publishComponentVersions(sep);
            publishDevice(enclosure, sep);
        }
        return result;
    }
    BMICDevice* bmic = controller ? dynamic_cast<BMICDevice*>(controller.get()) : nullptr;
    SCSIDevice* scsi = controller ? dynamic_cast<SCSIDevice*>(controller.get()) : nullptr;
    // A missing parent controller, or one that is not both a BMICDevice and a SCSIDevice, fails
    // the visit.
    if (bmic == nullptr || scsi == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    const uint8_t box = Common::toUnsignedChar(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX));
    SenseBusParametersCommand sense(box, 0, 0);
    // When the bus-parameters sense fails, every SEP is box-checked instead of being matched
    // against a list.
    if (!sense.execute(*bmic)) {
        return discoverSEPs(result, enclosure, *bmic, *scsi, box, 0, nullptr);
    }
    const Schema::ReplyBytes reply = ReceivedReply(sense);
    const uint8_t count = Schema::replyByte(reply, BusParametersField::BUS_DEVICE_COUNT);
    std::vector<uint16_t> indexes;
    // Indexes are 16-bit words packed after BUS_DEVICE_INDEXES. For example, a count of 2 reads
    // words at offsets +0 and +2. A count of 0 leads to the box-check path.
    for (std::size_t k = 0; k < count; ++k) {
        indexes.push_back(Schema::replyWord16(reply, BusParametersField::BUS_DEVICE_INDEXES + 2 * k));
    }
    return discoverSEPs(result, enclosure, *bmic, *scsi, box, count, indexes.data());
}

Core::OperationReturn DiscoverSEP::discoverSEPs(Core::OperationReturn result, Core::Device& visited, BMICDevice& bmic,
                                                SCSIDevice& scsi, uint8_t expectedBox, uint8_t listedCount,
                                                const uint16_t* listedIndexes)
{
    // The incoming result is overwritten, so early returns below report success.
    result = Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller = findParentController(visited.GetSharedSelf());
    ConcreteSCSIDevice* transport = dynamic_cast<ConcreteSCSIDevice*>(&scsi);
    if (!controller || transport == nullptr) {
        return result;
    }
    Core::SysMod::PhysicalDeviceMap devices(transport->getAddress());
    // A map without any SEP entry publishes nothing and succeeds.
    if (devices.count(kSepDeviceType) == 0) {
        return result;
    }
    auto indexOf = [](const std::string& address) { return Core::SysMod::GetDeviceIndexFromAddress(address); };
    auto listedAt = [&](uint16_t index) {
        for (uint8_t k = 0; k < listedCount; ++k) {
            if (listedIndexes[k] == index) return true;
        }
        return false;
    };
    // The list is used only when each entry is nonzero and matches the device index of some SEP in
    // the map. The loop stops at the first entry that fails. For example, list {3,5} with SEPs 3
    // and 5 takes the listed path, while {3,7} with no SEP 7 falls back to box checking.
    bool listed = listedCount != 0 && listedIndexes != nullptr;
    for (uint8_t k = 0; listed && k < listedCount; ++k) {
        bool known = false;
        for (auto it = devices.begin(kSepDeviceType); it != devices.end(kSepDeviceType) && !known; ++it) {
            known = indexOf(*it) == listedIndexes[k];
        }
        listed = listedIndexes[k] != 0 && known;
    }
    if (listed) {
        // On the listed path each publishSEP result is discarded: one failed identify neither
        // stops the other SEPs nor changes the success returned.
        for (auto it = devices.begin(kSepDeviceType); it != devices.end(kSepDeviceType); ++it) {
            if (listedAt(indexOf(*it))) {
                const Core::DevicePtr sep(new Schema::SEP(*it, 0, ""));
                (void)publishSEP(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), visited, controller, bmic, sep,
                                 expectedBox, false);
            }
        }
        return result;
    }
    // On the box-check path the first failed identify ends the loop, and that failure is returned.
    for (auto it = devices.begin(kSepDeviceType); it != devices.end(kSepDeviceType) && result.isSuccess(); ++it) {
        const Core::DevicePtr sep(new Schema::SEP(*it, 0, ""));
        result = publishSEP(result, visited, controller, bmic, sep, expectedBox, true);
    }
    return result;
}

Core::OperationReturn DiscoverSEP::publishSEP(Core::OperationReturn result, Core::Device& visited,
                                              Core::DevicePtr controller, BMICDevice& bmic, Core::DevicePtr sep,
                                              uint8_t expectedBox, bool checkBox)
{
    // Both callers build sep as a Schema::SEP, which this cast relies on.
    const auto& sepDevice = static_cast<const Schema::SEP&>(*sep);
    Schema::IdentifyPhysicalDriveReply buffer;
    const uint16_t index = Schema::GetSepDeviceIndex(sepDevice);
    result = Schema::SendIdentifyPhysicalDrive(controller, bmic, index, buffer);
    // The reason is built before the outcome is known, so the same text reaches NoteListingGaveUp
    // on failure and NoteListingAnswered on success.
    const std::string reason =
        "Identify Physical Drive of enclosure processor " + Common::toString(index) + " failed; it was not listed";
    if (!result.isSuccess()) {
        NoteListingGaveUp(*controller, reason, Core::SysMod::UnreadPart::Enclosures);
        return result;
    }
    NoteListingAnswered(*controller, reason);
    const Schema::ReplyBytes reply(buffer.bytes(), buffer.byteSize());
    // A SEP in another box is skipped with a success result, so the box-check loop goes on to the
    // next SEP.
    if (checkBox && Schema::replyByte(reply, IdentifyDriveField::BOX_INDEX) != expectedBox) {
        return result;
    }
    PublishIfNotEmpty(*sep, ATTR_NAME_PORT, PortName(*controller, reply));
    const uint8_t box = Schema::replyByte(reply, IdentifyDriveField::BOX);
    // Only box numbers 1 to 254 are published; 0 and 255 leave the attribute unset.
    if (box >= 1 && box <= 254) {
        PublishIfNotEmpty(*sep, ATTR_NAME_BOX, Common::toString(static_cast<unsigned int>(box)));
    }
    PublishIfNotEmpty(*sep, ATTR_NAME_VENDOR_ID, ReplyText(reply, IdentifyDriveField::VENDOR_ID, 8));
    PublishIfNotEmpty(*sep, ATTR_NAME_PRODUCT_ID, ReplyText(reply, kProductId, 16));
    PublishIfNotEmpty(*sep, ATTR_NAME_FIRMWARE_REVISION, ReplyText(reply, IdentifyDriveField::FIRMWARE_REVISION, 8));
    PublishIfNotEmpty(*sep, ATTR_NAME_WWID, wwidText(reply));
    if (isArrayController(*controller) && controller->isAttributeTrue(ATTR_NAME_MULTI_PATH_SUPPORTED)) {
        const uint8_t path = Schema::replyByte(reply, IdentifyDriveField::ACTIVE_PATH);
        // The active path must be below PATH_COUNT and have its bit set in PRESENT_PATHS. For
        // example, path 1 with present mask 0x03 tests bit 0x02, which is set, so the path is
        // published.
        if (path < PATH_COUNT && (Schema::replyByte(reply, IdentifyDriveField::PRESENT_PATHS) & (1u << path)) != 0) {
            const bool longNames = controller->isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
            PublishIfNotEmpty(*sep, ATTR_NAME_ACTIVE_PATH_PORT,
                              longNames ? LongConnectorName(reply, IdentifyDriveField::LONG_CONNECTOR_NAMES, path)
                                        : PathConnector(reply, path));
            PublishIfNotEmpty(*sep, ATTR_NAME_ACTIVE_PATH_BOX,
                              Common::toString(static_cast<unsigned int>(
                                  Schema::replyByte(reply, IdentifyDriveField::PATH_BOXES + path))));
        }
    }
    // Component versions and marketing name are set before publishDevice, so the SEP is published
    // with them.
    publishComponentVersions(sep);
    publishMarketingName(sep);
    publishDevice(visited, sep);
    return result;
}

} // namespace Operations
