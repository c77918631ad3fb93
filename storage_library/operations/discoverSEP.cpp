#include "storage_library/operations/discoverSEP.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <vector>

namespace Operations {

namespace {

constexpr unsigned char kSepDeviceType = 6;
constexpr uint8_t kControllerBox = 255;

// Offsets of the identify-physical-drive reply of a SEP.
constexpr std::size_t kVendorId = 12;
constexpr std::size_t kProductId = 20;
constexpr std::size_t kFirmwareRevision = 92;
constexpr std::size_t kConnectorName = 112;
constexpr std::size_t kBoxOnPort = 114;
constexpr std::size_t kWwid = 142;
constexpr std::size_t kBoxIndex = 1220;
constexpr std::size_t kPresentPaths = 1736;
constexpr std::size_t kActivePath = 1738;
constexpr std::size_t kPathConnectorNames = 1739;
constexpr std::size_t kPathBoxes = 1755;
constexpr std::size_t kPathLongConnectorNames = 1951;
constexpr unsigned int kPaths = 8;

// Sense-bus-parameters reply: the bus-device entries of a box.
constexpr std::size_t kBusDeviceCount = 324;
constexpr std::size_t kBusDeviceIndexes = 341;

class IdentifyReply {
public:
    explicit IdentifyReply(const Schema::IdentifyPhysicalDriveReply& reply) : bytes_(reply->bytes) {}
    uint8_t byteAt(std::size_t offset) const { return bytes_[offset]; }
    std::string textAt(std::size_t offset, std::size_t width) const
    {
        return Common::fixedFieldToString(reinterpret_cast<const char*>(bytes_ + offset), width);
    }

private:
    const uint8_t* bytes_;
};

bool isArrayController(const Core::Device& device)
{
    return device.attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
}

std::string wwidText(const IdentifyReply& reply)
{
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        text += Common::byteToHex(reply.byteAt(kWwid + i));
    }
    return text;
}

// The connector the controller reaches the SEP through. A path number
// beyond the long-name table has no long name: the short name serves.
std::string portText(const IdentifyReply& reply, bool longNames)
{
    std::string text;
    const uint8_t activePath = reply.byteAt(kActivePath);
    if (longNames && activePath < kPaths) {
        text = Common::trim(reply.textAt(kPathLongConnectorNames + 8 * activePath, 8));
    }
    if (text.empty()) {
        text = reply.textAt(kConnectorName, 2);
    }
    return text == "??" ? std::string(ATTR_VALUE_PORT_UNKNOWN) : text;
}

// SEPs are looked for on array controllers and on enclosures that a host
// bus adapter reports or that have a box index.
class DiscoverSEPFilter : public Core::Filter {
private:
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
    return discoverSEPs(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), controller, controller, controller,
                        kControllerBox, 0, nullptr);
}

Core::OperationReturn DiscoverSEP::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller =
        enclosure.HasParent() ? findParentController(enclosure.GetParent()) : Core::DevicePtr();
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
    if (bmic == nullptr || scsi == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    const uint8_t box = Common::toUnsignedChar(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX));
    SenseControllerCommand<SenseBusParametersTrait> sense(box, 0, 0);
    if (!sense.execute(*bmic)) {
        return discoverSEPs(result, enclosure, *bmic, *scsi, box, 0, nullptr);
    }
    const uint8_t* reply = sense.getRecord().bytes;
    const uint8_t count = reply[kBusDeviceCount];
    // The entries that fit into the record.
    constexpr std::size_t kMaxEntries = (sizeof(_SENSE_BUS_PARAMETERS) - kBusDeviceIndexes) / 2;
    std::vector<uint16_t> indexes;
    for (std::size_t k = 0; k < count && k < kMaxEntries; ++k) {
        indexes.push_back(static_cast<uint16_t>(reply[kBusDeviceIndexes + 2 * k] |
                                                (reply[kBusDeviceIndexes + 2 * k + 1] << 8)));
    }
    return discoverSEPs(result, enclosure, *bmic, *scsi, box, count, indexes.data());
}

Core::OperationReturn DiscoverSEP::discoverSEPs(Core::OperationReturn result, Core::Device& visited, BMICDevice& bmic,
                                                SCSIDevice& scsi, uint8_t expectedBox, uint8_t listedCount,
                                                const uint16_t* listedIndexes)
{
    result = Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller = findParentController(visited.GetSharedSelf());
    ConcreteSCSIDevice* transport = dynamic_cast<ConcreteSCSIDevice*>(&scsi);
    if (!controller || transport == nullptr) {
        return result;
    }
    Core::SysMod::PhysicalDeviceMap devices(transport->getAddress());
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
    bool listed = listedCount != 0 && listedIndexes != nullptr;
    for (uint8_t k = 0; listed && k < listedCount; ++k) {
        bool known = false;
        for (auto it = devices.begin(kSepDeviceType); it != devices.end(kSepDeviceType) && !known; ++it) {
            known = indexOf(*it) == listedIndexes[k];
        }
        listed = listedIndexes[k] != 0 && known;
    }
    if (listed) {
        for (auto it = devices.begin(kSepDeviceType); it != devices.end(kSepDeviceType); ++it) {
            if (listedAt(indexOf(*it))) {
                const Core::DevicePtr sep(new Schema::SEP(*it, 0, ""));
                (void)publishSEP(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), visited, controller, bmic, sep,
                                 expectedBox, false);
            }
        }
        return result;
    }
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
    const auto& sepDevice = static_cast<const Schema::SEP&>(*sep);
    Schema::IdentifyPhysicalDriveReply buffer;
    result = Schema::SendIdentifyPhysicalDrive(controller, bmic, Schema::GetSepDeviceIndex(sepDevice), buffer);
    if (!result.isSuccess()) {
        return result;
    }
    const IdentifyReply reply(buffer);
    if (checkBox && reply.byteAt(kBoxIndex) != expectedBox) {
        return result;
    }
    const bool longNames = controller->isAttributeTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    PublishIfNotEmpty(*sep, ATTR_NAME_PORT, portText(reply, longNames));
    const uint8_t box = reply.byteAt(kBoxOnPort);
    if (box >= 1 && box <= 254) {
        PublishIfNotEmpty(*sep, ATTR_NAME_BOX, Common::toString(static_cast<unsigned int>(box)));
    }
    PublishIfNotEmpty(*sep, ATTR_NAME_VENDOR_ID, reply.textAt(kVendorId, 8));
    PublishIfNotEmpty(*sep, ATTR_NAME_PRODUCT_ID, reply.textAt(kProductId, 16));
    PublishIfNotEmpty(*sep, ATTR_NAME_FIRMWARE_REVISION, reply.textAt(kFirmwareRevision, 8));
    PublishIfNotEmpty(*sep, ATTR_NAME_WWID, wwidText(reply));
    if (isArrayController(*controller) && controller->isAttributeTrue(ATTR_NAME_MULTI_PATH_SUPPORTED)) {
        const uint8_t path = reply.byteAt(kActivePath);
        if (path < kPaths && (reply.byteAt(kPresentPaths) & (1u << path)) != 0) {
            const std::string pathPort = longNames ? reply.textAt(kPathLongConnectorNames + 8 * path, 8)
                                                   : reply.textAt(kPathConnectorNames + 2 * path, 2);
            PublishIfNotEmpty(*sep, ATTR_NAME_ACTIVE_PATH_PORT, pathPort);
            PublishIfNotEmpty(*sep, ATTR_NAME_ACTIVE_PATH_BOX,
                          Common::toString(static_cast<unsigned int>(reply.byteAt(kPathBoxes + path))));
        }
    }
    publishComponentVersions(sep);
    publishMarketingName(sep);
    publishDevice(visited, sep);
    return result;
}

} // namespace Operations
