#include "storage_library/operations/readStorageEnclosureInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/sysmod/enclosureProductRows.h"

#include <algorithm>

namespace Operations {

namespace {

namespace SM = Core::SysMod;

constexpr const char* kDefaultMarketingName = "Storage Enclosure";

// Offsets of the sense-bus-parameters record.
constexpr std::size_t kVendorId = 8;
constexpr std::size_t kProductId = 16;
constexpr std::size_t kFirmwareRevision = 32;
constexpr std::size_t kIdentityValid = 36;
constexpr std::size_t kBoxNumber = 105;
constexpr std::size_t kFaults = 107;
constexpr std::size_t kTemperature = 108;
constexpr std::size_t kMonitored = 109;
constexpr std::size_t kFlags = 128;
constexpr std::size_t kConnectorName = 214;
constexpr std::size_t kBayCount = 266;
constexpr std::size_t kExpanderCount = 267;
constexpr std::size_t kSerialNumber = 268;
constexpr std::size_t kBusDeviceCount = 324;
constexpr std::size_t kBusDeviceCodes = 325;
constexpr std::size_t kReportedPaths = 423;
constexpr std::size_t kFailedPaths = 424;
constexpr std::size_t kActivePath = 425;
constexpr std::size_t kPathConnectorNames = 426;
constexpr std::size_t kPathBoxes = 442;
constexpr std::size_t kDataLength = 482;
constexpr std::size_t kPicApplicationVersion = 1190;
constexpr std::size_t kPicBootLoaderVersion = 1191;
constexpr std::size_t kPicInBootLoader = 1193;
constexpr std::size_t kPicProductName = 1194;
constexpr std::size_t kLongConnectorNames = 1210;
constexpr std::size_t kMoreActivePaths = 1274;
constexpr std::size_t kMoreReportedPaths = 1275;

constexpr unsigned int kPaths = 8;
constexpr unsigned int kBusDeviceEntries = 16;
constexpr uint8_t kBackplanePicCode = 5;
constexpr uint8_t kNonRedundantPowerCode = 3;
constexpr uint16_t kCablingNotRecommended = 0x6000;

uint8_t byteAt(const _SENSE_BUS_PARAMETERS& record, std::size_t offset)
{
    return record.bytes[offset];
}

uint16_t wordAt(const _SENSE_BUS_PARAMETERS& record, std::size_t offset)
{
    return static_cast<uint16_t>(record.bytes[offset] | (record.bytes[offset + 1] << 8));
}

uint32_t longAt(const _SENSE_BUS_PARAMETERS& record, std::size_t offset)
{
    return static_cast<uint32_t>(wordAt(record, offset)) | (static_cast<uint32_t>(wordAt(record, offset + 2)) << 16);
}

std::string textAt(const _SENSE_BUS_PARAMETERS& record, std::size_t offset, std::size_t width)
{
    return Common::fixedFieldToString(reinterpret_cast<const char*>(record.bytes + offset), width);
}

// The 8-character long connector name of a path; paths beyond the table
// have none.
std::string longConnectorName(const _SENSE_BUS_PARAMETERS& record, unsigned int path)
{
    if (path >= kPaths) {
        return std::string();
    }
    return Common::trim(textAt(record, kLongConnectorNames + 8 * path, 8));
}

bool controllerIsTrue(const Core::DevicePtr& controller, const char* name)
{
    return controller && controller->isAttributeTrue(name);
}

void set(Core::Device& device, const char* name, const Core::AttributeValue& value)
{
    device.setAttribute(Core::AttributePair(name, value));
}

Common::map<std::string, std::string>& marketingNames()
{
    static Common::map<std::string, std::string> table;
    return table;
}

// Only enclosures behind an array controller are read.
class ReadStorageEnclosureInfoFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        const Core::DevicePtr controller = findParentController(device);
        if (!controller || !controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED);
        }
        return verdict;
    }
};

} // namespace

ReadStorageEnclosureInfo::ReadStorageEnclosureInfo()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string ReadStorageEnclosureInfo::nameImpl() const
{
    return OPERATION_READ_STORAGE_ENCLOSURE_INFO;
}

Common::shared_ptr<Core::Filter> ReadStorageEnclosureInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadStorageEnclosureInfoFilter());
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::StorageEnclosure& enclosure)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    for (const char* name :
         {ATTR_NAME_FAN_STATUS, ATTR_NAME_POWER_SUPPLY_STATUS, ATTR_NAME_TEMPERATURE_STATUS, ATTR_NAME_STATUS,
          ATTR_NAME_LOCATION, ATTR_NAME_PORT, ATTR_NAME_BOX, ATTR_NAME_PRODUCT_ID, ATTR_NAME_VENDOR_ID,
          ATTR_NAME_FIRMWARE_REVISION, ATTR_NAME_MARKETING_NAME, ATTR_NAME_MULTI_DOMAIN_STATUS,
          ATTR_NAME_MULTI_DOMAIN_PATHS, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION,
          ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION, ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER,
          ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME}) {
        enclosure.removeAttribute(name);
    }
    const Core::DevicePtr controller = findParentController(enclosure.GetSharedSelf());
    if (controller && controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        (void)readFromArrayController(enclosure, controller);
    } else if (controller && controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA)) {
        (void)readFromHostBusAdapter(enclosure);
    }
    return result;
}

Core::OperationReturn ReadStorageEnclosureInfo::readFromArrayController(Schema::StorageEnclosure& enclosure,
                                                                        Core::DevicePtr controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    BMICDevice* transport = dynamic_cast<BMICDevice*>(controller.get());
    if (!enclosure.hasAttribute(ATTR_NAME_BOX_INDEX) || transport == nullptr) {
        return result;
    }
    const unsigned char box = Common::toUnsignedChar(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX));
    SenseControllerCommand<SenseBusParametersTrait> sense(box, 0, 0);
    if (!sense.execute(*transport)) {
        return result;
    }
    const _SENSE_BUS_PARAMETERS& record = sense.getRecord();
    if (byteAt(record, kIdentityValid) == 0 && byteAt(record, kBayCount) == 0 && byteAt(record, kExpanderCount) == 0) {
        return result;
    }
    publishEnclosureEnvironmentStatus(enclosure, record);
    publishEnclosureLocation(enclosure, record);
    publishEnclosureMultiDomainPaths(enclosure, record);
    publishEnclosureIdentity(enclosure, record);
    publishBackplanePICAttributes(enclosure, record);
    publishEnclosureMarketingName(enclosure.GetSharedSelf());
    return result;
}

Core::OperationReturn ReadStorageEnclosureInfo::readFromHostBusAdapter(Schema::StorageEnclosure&)
{
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void publishEnclosureEnvironmentStatus(Core::Device& enclosure, const _SENSE_BUS_PARAMETERS& record)
{
    for (const char* name :
         {ATTR_NAME_FAN_STATUS, ATTR_NAME_POWER_SUPPLY_STATUS, ATTR_NAME_TEMPERATURE_STATUS, ATTR_NAME_STATUS}) {
        enclosure.removeAttribute(name);
    }
    const uint8_t faults = byteAt(record, kFaults);
    const uint8_t temperatureBits = byteAt(record, kTemperature);
    const uint8_t monitored = byteAt(record, kMonitored);

    std::string fan;
    if ((monitored & 0x01) != 0) {
        fan = (faults & 0x10) != 0   ? ATTR_VALUE_FAN_STATUS_DEGRADED
              : (faults & 0x01) != 0 ? ATTR_VALUE_FAN_STATUS_FAILURE
                                     : ATTR_VALUE_FAN_STATUS_OK;
    }
    std::string power;
    if (byteAt(record, kBusDeviceCodes) == kNonRedundantPowerCode) {
        power = ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT;
    }
    if ((monitored & 0x08) != 0) {
        power = (faults & 0x08) != 0 ? ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED
                                     : ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT;
    }
    std::string temperature;
    if ((monitored & 0x02) != 0) {
        temperature = (temperatureBits & 0x01) != 0   ? ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION
                      : (temperatureBits & 0x02) != 0 ? ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION
                                                      : ATTR_VALUE_TEMPERATURE_STATUS_OK;
    }
    // A degraded part decides before a failed one.
    std::string overall = ATTR_VALUE_STATUS_OK;
    if (fan == ATTR_VALUE_FAN_STATUS_DEGRADED || power == ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED ||
        temperature == ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION) {
        overall = ATTR_VALUE_STATUS_DEGRADED;
    } else if (fan == ATTR_VALUE_FAN_STATUS_FAILURE || temperature == ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION) {
        overall = ATTR_VALUE_STATUS_CRITICAL;
    }
    PublishIfNotEmpty(enclosure, ATTR_NAME_FAN_STATUS, fan);
    PublishIfNotEmpty(enclosure, ATTR_NAME_POWER_SUPPLY_STATUS, power);
    PublishIfNotEmpty(enclosure, ATTR_NAME_TEMPERATURE_STATUS, temperature);
    PublishIfNotEmpty(enclosure, ATTR_NAME_STATUS, overall);
}

void publishEnclosureLocation(Core::Device& enclosure, const _SENSE_BUS_PARAMETERS& record)
{
    const Core::DevicePtr controller = findParentArrayController(enclosure.GetSharedSelf());
    std::string connector;
    if (controllerIsTrue(controller, ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED)) {
        connector = longConnectorName(record, byteAt(record, kActivePath));
    }
    if (connector.empty()) {
        connector = textAt(record, kConnectorName, 2);
    }
    PublishIfNotEmpty(enclosure, ATTR_NAME_PORT, connector);
    set(enclosure, ATTR_NAME_BOX, Core::AttributeValue(byteAt(record, kBoxNumber)));
    PublishIfNotEmpty(enclosure, ATTR_NAME_LOCATION,
                  (byteAt(record, kFlags) & 0x01) != 0 ? ATTR_VALUE_LOCATION_EXTERNAL : ATTR_VALUE_LOCATION_INTERNAL);
}

void publishEnclosureMultiDomainPaths(Core::Device& enclosure, const _SENSE_BUS_PARAMETERS& record)
{
    const Core::DevicePtr controller = findParentArrayController(enclosure.GetSharedSelf());
    const uint8_t reportedBits = byteAt(record, kReportedPaths);
    const uint8_t failedBits = byteAt(record, kFailedPaths);
    if (reportedBits != 0 || failedBits != 0) {
        std::string status = ATTR_VALUE_MULTI_DOMAIN_STATUS_OK;
        if (failedBits != 0) {
            status = ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE;
        } else if ((wordAt(record, kFlags) & kCablingNotRecommended) != 0) {
            status = ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED;
        }
        set(enclosure, ATTR_NAME_MULTI_DOMAIN_STATUS, status);
    }
    if (!controllerIsTrue(controller, ATTR_NAME_DUAL_DOMAIN_ENABLED)) {
        return;
    }
    const uint8_t activePath = byteAt(record, kActivePath);
    uint8_t active = activePath < kPaths ? static_cast<uint8_t>(1u << activePath) : 0;
    uint8_t reported = static_cast<uint8_t>(reportedBits | failedBits | active);
    if (longAt(record, kDataLength) > kMoreReportedPaths) {
        active = static_cast<uint8_t>(active | byteAt(record, kMoreActivePaths));
        reported = static_cast<uint8_t>(reported | byteAt(record, kMoreReportedPaths));
    }
    const bool longNames = controllerIsTrue(controller, ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    Core::AttributeValue::List activeEntries;
    Core::AttributeValue::List inactiveEntries;
    for (unsigned int path = 0; path < kPaths; ++path) {
        const uint8_t bit = static_cast<uint8_t>(1u << path);
        if ((reported & bit) == 0) {
            continue;
        }
        Core::AttributeValue::Map entry;
        entry[ATTR_NAME_PORT] = longNames ? longConnectorName(record, path)
                                          : Common::trim(textAt(record, kPathConnectorNames + 2 * path, 2));
        entry[ATTR_NAME_BOX] = Core::AttributeValue(byteAt(record, kPathBoxes + path));
        entry[ATTR_NAME_MULTI_DOMAIN_STATUS] = (failedBits & bit) != 0 ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                                       : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK;
        entry[ATTR_NAME_IS_PATH_ACTIVE] =
            (active & bit) != 0 ? ATTR_VALUE_IS_PATH_ACTIVE_TRUE : ATTR_VALUE_IS_PATH_ACTIVE_FALSE;
        ((active & bit) != 0 ? activeEntries : inactiveEntries).push_back(Core::AttributeValue(entry));
    }
    for (const Core::AttributeValue& entry : inactiveEntries) {
        activeEntries.push_back(entry);
    }
    enclosure.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activeEntries)));
}

void publishEnclosureIdentity(Core::Device& enclosure, const _SENSE_BUS_PARAMETERS& record)
{
    if (byteAt(record, kIdentityValid) != 0) {
        set(enclosure, ATTR_NAME_PRODUCT_ID, textAt(record, kProductId, 16));
        set(enclosure, ATTR_NAME_VENDOR_ID, textAt(record, kVendorId, 8));
        set(enclosure, ATTR_NAME_FIRMWARE_REVISION, textAt(record, kFirmwareRevision, 4));
    }
    set(enclosure, ATTR_NAME_SERIAL_NUMBER, textAt(record, kSerialNumber, 24));
}

void publishBackplanePICAttributes(Core::Device& enclosure, const _SENSE_BUS_PARAMETERS& record)
{
    const unsigned int entries = std::min<unsigned int>(byteAt(record, kBusDeviceCount), kBusDeviceEntries);
    bool present = false;
    for (unsigned int entry = 0; entry < entries && !present; ++entry) {
        present = byteAt(record, kBusDeviceCodes + entry) == kBackplanePicCode;
    }
    if (!present) {
        PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
        return;
    }
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE);
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION,
                  Common::toString(static_cast<unsigned int>(byteAt(record, kPicApplicationVersion))));
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION,
                  Common::toString(static_cast<unsigned int>(byteAt(record, kPicBootLoaderVersion))));
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER,
                  byteAt(record, kPicInBootLoader) == 1 ? ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE
                                                        : ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_FALSE);
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME, Common::trim(textAt(record, kPicProductName, 16)));
}

void publishEnclosureMarketingName(Core::DevicePtr enclosure)
{
    Common::map<std::string, std::string>& table = marketingNames();
    if (table.empty()) {
        for (const SM::ProductNameRow& row : SM::kEnclosureMarketingRows) {
            table[row.productId] = row.marketingName;
        }
    }
    std::string name = kDefaultMarketingName;
    if (enclosure->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        auto found = table.find(enclosure->getAttributeString(ATTR_NAME_PRODUCT_ID));
        if (found == table.end()) {
            found = table.find(normalizedEnclosureProductId(enclosure));
        }
        if (found != table.end()) {
            name = found->second;
        }
    }
    set(*enclosure, ATTR_NAME_MARKETING_NAME, name);
}

} // namespace Operations
