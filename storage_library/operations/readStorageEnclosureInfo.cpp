/*
 * Reads one storage enclosure's box through its parent array controller with a
 * sense-bus-parameters command and turns the reply record into enclosure attributes. visit first
 * erases every attribute this pass can set, then dispatches on the parent's type; the HBA branch
 * publishes nothing. readFromArrayController sends the command for the enclosure's box index and
 * hands the record to the free publishers. These write only onto the enclosure and run in a fixed
 * order, so the marketing-name lookup sees the product id just written. Every path returns
 * success; a failure leaves the erased attributes absent.
 */
#include "storage_library/operations/readStorageEnclosureInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/adapterAttributes.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/discoverStorageEnclosure.h"
#include "storage_library/operations/enclosurePaths.h"
#include "storage_library/operations/normalizedEnclosureProductId.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/sysmod/enclosureProductRows.h"

#include <algorithm>

namespace Operations {

namespace {

namespace SM = Core::SysMod;
namespace Field = BusParametersField;

// Used when the enclosure has no product id, or when neither its id nor its normalized id is in
// the table.
constexpr const char* kDefaultMarketingName = "Storage Enclosure";

// PIC fields of the sense-bus-parameters reply.
constexpr std::size_t kPicApplicationVersion = 1190;
constexpr std::size_t kPicBootLoaderVersion = 1191;
constexpr std::size_t kPicInBootLoader = 1193;
constexpr std::size_t kPicProductName = 1194;

// Cap on the bus device type entries scanned, whatever count the reply reports.
constexpr unsigned int kBusDeviceEntries = 16;
// Bus device type code that marks a backplane PIC among those entries.
constexpr uint8_t kBackplanePicCode = 5;

// Widens the byte before formatting so it prints as a number: 12 gives "12" rather than a
// character.
std::string decimal(uint8_t value)
{
    return Common::toString(static_cast<unsigned int>(value));
}

void set(Core::Device& device, const char* name, const Core::AttributeValue& value)
{
    device.setAttribute(Core::AttributePair(name, value));
}

// Only enclosures behind an array controller are read.
class ReadStorageEnclosureInfoFilter : public Core::Filter {
private:
    // Passes only devices whose parent controller is an array controller. Any other device, or one
    // with no parent controller, is unavailable as not implemented.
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
    // Erased up front so attributes from an earlier read do not survive a read that now fails or
    // finds no box.
    for (const char* name :
         {ATTR_NAME_FAN_STATUS, ATTR_NAME_POWER_SUPPLY_STATUS, ATTR_NAME_TEMPERATURE_STATUS, ATTR_NAME_STATUS,
          ATTR_NAME_LOCATION, ATTR_NAME_PORT, ATTR_NAME_BOX, ATTR_NAME_PRODUCT_ID, ATTR_NAME_VENDOR_ID,
          ATTR_NAME_FIRMWARE_REVISION, ATTR_NAME_MARKETING_NAME, ATTR_NAME_MULTI_DOMAIN_STATUS,
          ATTR_NAME_MULTI_DOMAIN_PATHS, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION,
          ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION, ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER,
          ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME}) {
        enclosure.removeAttribute(constantText(name));
    }
    const Core::DevicePtr controller = findParentController(enclosure.GetSharedSelf());
    // The readers' results are discarded; visit reports success whatever they find.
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
    // Without a box index or a BMIC transport there is nothing to address, so nothing is
    // published.
    if (!enclosure.hasAttribute(ATTR_NAME_BOX_INDEX) || transport == nullptr) {
        return result;
    }
    const unsigned char box = Common::toUnsignedChar(enclosure.getAttributeString(ATTR_NAME_BOX_INDEX));
    SenseBusParametersCommand sense(box, 0, 0);
    if (!sense.execute(*transport)) {
        return result;
    }
    const Schema::ReplyBytes record = ReceivedReply(sense);
    // A record with no box present, no drive bays and no expanders counts as an empty box. Nothing
    // is published, and the attributes visit erased stay absent.
    if (Schema::replyByte(record, Field::BOX_PRESENT) == 0 && Schema::replyByte(record, Field::DRIVE_BAYS) == 0 &&
        Schema::replyByte(record, Field::EXPANDER_COUNT) == 0) {
        return result;
    }
    publishEnclosureEnvironmentStatus(enclosure, record);
    publishEnclosureLocation(enclosure, record);
    publishEnclosureMultiDomainPaths(enclosure, record);
    publishEnclosureIdentity(enclosure, record);
    publishBackplanePICAttributes(enclosure, record);
    // Runs last because it looks up the product id that publishEnclosureIdentity has just set.
    publishEnclosureMarketingName(enclosure.GetSharedSelf());
    return result;
}

Core::OperationReturn ReadStorageEnclosureInfo::readFromHostBusAdapter(Schema::StorageEnclosure&)
{
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void publishEnclosureEnvironmentStatus(Core::Device& enclosure, Schema::ReplyBytes record)
{
    for (const char* name :
         {ATTR_NAME_FAN_STATUS, ATTR_NAME_POWER_SUPPLY_STATUS, ATTR_NAME_TEMPERATURE_STATUS, ATTR_NAME_STATUS}) {
        // Erased here as well, since discovery calls this publisher without visit's clean-up.
        enclosure.removeAttribute(constantText(name));
    }
    const EnclosureStatus status = EnclosureStatusOf(record);
    // Here a degraded part decides before a failed one.
    std::string overall = ATTR_VALUE_STATUS_OK;
    // Anything else leaves OK. For example, a failed fan next to a degraded power supply gives
    // Degraded, and a failed fan with nothing degraded gives Critical.
    if (status.fan == ATTR_VALUE_FAN_STATUS_DEGRADED ||
        status.powerSupply == ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED ||
        status.temperature == ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION) {
        overall = ATTR_VALUE_STATUS_DEGRADED;
    } else if (status.fan == ATTR_VALUE_FAN_STATUS_FAILURE ||
               status.temperature == ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION) {
        overall = ATTR_VALUE_STATUS_CRITICAL;
    }
    PublishIfNotEmpty(enclosure, ATTR_NAME_FAN_STATUS, status.fan);
    PublishIfNotEmpty(enclosure, ATTR_NAME_POWER_SUPPLY_STATUS, status.powerSupply);
    PublishIfNotEmpty(enclosure, ATTR_NAME_TEMPERATURE_STATUS, status.temperature);
    PublishIfNotEmpty(enclosure, ATTR_NAME_STATUS, overall);
}

void publishEnclosureLocation(Core::Device& enclosure, Schema::ReplyBytes record)
{
    const Core::DevicePtr controller = findParentArrayController(enclosure.GetSharedSelf());
    // An empty port name is left unset. The box number is always published, as "0" when the field
    // lies beyond the record.
    PublishIfNotEmpty(enclosure, ATTR_NAME_PORT, BoxPortName(controller.get(), record));
    set(enclosure, ATTR_NAME_BOX, decimal(Schema::replyByte(record, Field::BOX_NUMBER)));
    PublishIfNotEmpty(enclosure, ATTR_NAME_LOCATION, EnclosureLocation(record));
}

void publishEnclosureMultiDomainPaths(Core::Device& enclosure, Schema::ReplyBytes record)
{
    PublishIfNotEmpty(enclosure, ATTR_NAME_MULTI_DOMAIN_STATUS, EnclosureMultiDomainStatus(record));
    const Core::DevicePtr controller = findParentArrayController(enclosure.GetSharedSelf());
    // Path attributes need the array controller; the domain status is published either way.
    if (controller) {
        PublishEnclosureMultiDomainPaths(enclosure, *controller, record);
    }
}

void publishEnclosureIdentity(Core::Device& enclosure, Schema::ReplyBytes record)
{
    // Product, vendor and firmware text, taking 16, 8 and 4 bytes, come only from a box marked
    // present. The 24-byte serial number is set whatever that flag says.
    if (Schema::replyByte(record, Field::BOX_PRESENT) != 0) {
        set(enclosure, ATTR_NAME_PRODUCT_ID, ReplyText(record, Field::PRODUCT_ID, 16));
        set(enclosure, ATTR_NAME_VENDOR_ID, ReplyText(record, Field::VENDOR_ID, 8));
        set(enclosure, ATTR_NAME_FIRMWARE_REVISION, ReplyText(record, Field::FIRMWARE_REVISION, 4));
    }
    set(enclosure, ATTR_NAME_SERIAL_NUMBER, ReplyText(record, Field::SERIAL_NUMBER, 24));
}

void publishBackplanePICAttributes(Core::Device& enclosure, Schema::ReplyBytes record)
{
    // Scans at most 16 entries: a reported count of 20 still reads only 16 type bytes. The loop
    // stops at the first PIC match.
    const unsigned int entries =
        std::min<unsigned int>(Schema::replyByte(record, Field::BUS_DEVICE_COUNT), kBusDeviceEntries);
    bool present = false;
    for (unsigned int entry = 0; entry < entries && !present; ++entry) {
        present = Schema::replyByte(record, Field::BUS_DEVICE_TYPES + entry) == kBackplanePicCode;
    }
    // Without a PIC only the presence flag is set, and the four version and name attributes stay
    // absent.
    if (!present) {
        PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
        return;
    }
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRESENT, ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE);
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION,
                      decimal(Schema::replyByte(record, kPicApplicationVersion)));
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION,
                      decimal(Schema::replyByte(record, kPicBootLoaderVersion)));
    // Only the value 1 reads as in the boot loader; any other value, including 0, reads as not.
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER,
                      Schema::replyByte(record, kPicInBootLoader) == 1 ? ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE
                                                                       : ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_FALSE);
    PublishIfNotEmpty(enclosure, ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME,
                      Common::trim(ReplyText(record, kPicProductName, 16)));
}

void publishEnclosureMarketingName(Core::DevicePtr enclosure)
{
    // The static table lives across calls and is passed with the enclosure rows to
    // SM::ProductNames, whose returned table is the one searched.
    static SM::ProductNameTable names;
    const SM::ProductNameTable& table = SM::ProductNames(names, SM::kEnclosureMarketingRows);
    std::string name = kDefaultMarketingName;
    if (enclosure->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        // The exact product id is tried first, then the id as normalizedEnclosureProductId gives
        // it.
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
