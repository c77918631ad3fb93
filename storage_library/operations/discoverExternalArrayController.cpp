/*
 * Lists the external array controllers that the operating system maps behind an array controller
 * and publishes each as an ExternalArrayController under it. For each one, identify-physical-drive
 * sent through the controller supplies vendor, product, firmware, port, WWID and active port in
 * publishIdentity. A VPD page 83 inquiry, when it succeeds, adds the TBM and enclosure addresses
 * in publishDesignators. The remote enclosure box index comes from the device's CISS target
 * address. The first identify that fails ends the walk and becomes the visit's result.
 */
#include "storage_library/operations/discoverExternalArrayController.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/schema/externalArrayController.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Operations {

namespace {

// Key under which the physical device map groups external array controllers.
constexpr unsigned char EXTERNAL_ARRAY_CONTROLLERS = 7;

// Identify-physical-drive record fields.
constexpr size_t VENDOR_ID = 12;
constexpr size_t PRODUCT_ID = 20;
constexpr size_t FIRMWARE_REVISION = 92;
constexpr size_t CONTROLLER_PORT = 112;
constexpr size_t WORLD_WIDE_ID = 142;
constexpr size_t ACTIVE_PATH_MASK = 1736;
constexpr size_t ACTIVE_PATH = 1738;
constexpr size_t PATH_PORTS = 1739;

void publish(Core::AttributeSource& device, const char* name, const std::string& value)
{
    device.setAttributeIfNotEmpty(Core::AttributePair(name, value), false);
}

std::string text(const unsigned char* record, size_t offset, size_t width)
{
    return Common::fixedFieldToString(reinterpret_cast<const char*>(record + offset), width);
}

} // namespace

DiscoverExternalArrayController::DiscoverExternalArrayController()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverExternalArrayController::nameImpl() const
{
    return OPERATION_DISCOVER_EXTERNAL_ARRAY_CONTROLLERS;
}

Common::shared_ptr<Core::Filter> DiscoverExternalArrayController::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverExternalArrayControllerFilter());
}

Core::FilterReturn DiscoverExternalArrayControllerFilter::filterImpl(Common::shared_ptr<Core::Device> device)
{
    FilterOFAStatus activation(false);
    return activation.filter(device);
}

void DiscoverExternalArrayController::publishIdentity(Core::AttributeSource& controller,
                                                      const unsigned char* identify)
{
    publish(controller, ATTR_NAME_VENDOR_ID, text(identify, VENDOR_ID, 8));
    publish(controller, ATTR_NAME_PRODUCT_ID, text(identify, PRODUCT_ID, 16));
    publish(controller, ATTR_NAME_FIRMWARE_REVISION, text(identify, FIRMWARE_REVISION, 8));
    const std::string port = text(identify, CONTROLLER_PORT, 2);
    if (port == "??") {
        publish(controller, ATTR_NAME_CONTROLLER_PORT, ATTR_VALUE_CONTROLLER_PORT_UNKNOWN);
    } else if (port != "  ") {
        publish(controller, ATTR_NAME_CONTROLLER_PORT, port);
    }
    publish(controller, ATTR_NAME_WWID, Common::bytesToHex(identify + WORLD_WIDE_ID, 8));
    // The path must be below 8 and have its bit set in the mask byte. For example, path 2 with
    // mask 0x04 publishes the two characters at PATH_PORTS + 4.
    const unsigned int path = identify[ACTIVE_PATH];
    if (path < 8 && (identify[ACTIVE_PATH_MASK] >> path & 1) != 0) {
        publish(controller, ATTR_NAME_ACTIVE_PORT, text(identify, PATH_PORTS + 2 * path, 2));
    }
}

void DiscoverExternalArrayController::publishDesignators(Core::AttributeSource& controller,
                                                         const VPDPage83::DesignatorList& designators)
{
    bool firstNaaSeen = false;
    for (const VPDPage83::Designator& d : designators) {
        if (d.type == 0 && d.length >= 20 && d.identifier.size() >= 20) {
            const auto byte = [&d](size_t i) {
                return Common::toString(static_cast<unsigned int>(static_cast<unsigned char>(d.identifier[i])));
            };
            publish(controller, ATTR_NAME_TBM_ADDRESS, byte(16) + "." + byte(17) + "." + byte(18) + "." + byte(19));
        } else if (d.type == 3 && d.length == 8) {
            // The first 8-byte type-3 designator is passed over; each later one is handed to
            // publish as the enclosure address.
            if (firstNaaSeen) {
                publish(controller, ATTR_NAME_ENCLOSURE_ADDRESS, Common::bytesToHex(d.identifier.data(), 8));
            }
            firstNaaSeen = true;
        }
    }
}

Core::OperationReturn DiscoverExternalArrayController::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    Core::SysMod::PhysicalDeviceMap devices(controller.ConcreteSCSIDevice::getAddress());
    // With no external controllers mapped, the answer is success and no command is sent.
    if (devices.count(EXTERNAL_ARRAY_CONTROLLERS) == 0) return result;
    for (auto it = devices.begin(EXTERNAL_ARRAY_CONTROLLERS);
         it != devices.end(EXTERNAL_ARRAY_CONTROLLERS) && result.isSuccess(); ++it) {
        Common::shared_ptr<Schema::ExternalArrayController> external(new Schema::ExternalArrayController(*it));
        Schema::IdentifyPhysicalDriveReply identify;
        const uint16_t index = Schema::GetExternalControllerDeviceIndex(*external);
        // The identify goes through the visited controller, which serves both as the owning device
        // and as the transport.
        result = Schema::SendIdentifyPhysicalDrive(controller.GetSharedSelf(), controller, index, identify);
        const std::string reason = "Identify Physical Drive of external controller " + Common::toString(index) +
                                   " failed; it and the external controllers after it were not listed";
        if (!result.isSuccess()) {
            // The trace keeps the failure; the component's inventory holds
            // no external controller, so it lacks nothing the controller's
            // line could tell.
            NoteListingGaveUp(controller, reason, 0u);
            break;
        }
        NoteListingAnswered(controller, reason);
        publishIdentity(*external, identify.bytes());

        VPDPage83 page83;
        // A page 83 inquiry that fails only leaves the TBM and enclosure addresses out; the device
        // is still published.
        if (page83.execute(*external)) {
            publishDesignators(*external, VPDPage83::DesignatorList(page83.beginDesignators(), page83.endDesignators()));
        }
        // The CISS target of the device's address is narrowed to unsigned short and written as
        // decimal text.
        publish(*external, ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX,
                Common::toString(static_cast<unsigned short>(Core::SysMod::GetCISSTargetFromAddress(*it))));
        publishDevice(controller, external);
    }
    return result;
}

} // namespace Operations
