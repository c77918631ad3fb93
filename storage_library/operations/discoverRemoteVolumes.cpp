/*
 * Turns each external logical-device address of an array controller into a RemoteVolume published
 * under that controller. visit builds the controller's logical-device map from the controller's
 * own SCSI address and hands each external address to remoteVolumeFromAddress, which fills a new
 * volume with three attributes parsed from that address. The filter only applies
 * FilterOFAStatus(false).
 */
#include "storage_library/operations/discoverRemoteVolumes.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/schema/remoteVolume.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Operations {

namespace {

// The filter makes no type check; whether a device is visited rests only on
// FilterOFAStatus(false).
class DiscoverRemoteVolumeFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

} // namespace

DiscoverRemoteVolumes::DiscoverRemoteVolumes()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION)
{
}

std::string DiscoverRemoteVolumes::nameImpl() const
{
    return OPERATION_DISCOVER_REMOTE_VOLUMES;
}

Common::shared_ptr<Core::Filter> DiscoverRemoteVolumes::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverRemoteVolumeFilter());
}

Core::DevicePtr DiscoverRemoteVolumes::remoteVolumeFromAddress(const std::string& address)
{
    const Core::DevicePtr volume(new Schema::RemoteVolume());
    // Each attribute goes through setAttributeIfNotEmpty, so an address field that yields nothing
    // leaves that attribute off the volume.
    volume->setAttributeIfNotEmpty(Core::AttributePair(
        ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
        Core::AttributeValue(Core::SysMod::GetTransportAddressField(address, Core::SysMod::TA_WORLD_WIDE_ID))));
    const unsigned short box = Core::SysMod::GetCISSTargetFromAddress(address);
    volume->setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX, Core::AttributeValue(box)));
    volume->setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_VOLUME_NUMBER,
                            Core::AttributeValue(Core::SysMod::GetTransportAddressField(address,
                                                                                        Core::SysMod::TA_DEVICE_INDEX))));
    return volume;
}

Core::OperationReturn DiscoverRemoteVolumes::visit(Schema::ArrayController& controller)
{
    // The result never changes, so a bad address cannot fail the visit.
    const Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::SysMod::LogicalDeviceMap devices(controller.ConcreteSCSIDevice::getAddress());
    // One volume per external address, published with the controller as parent and in the order
    // the map lists them.
    for (const std::string& address : devices.external()) {
        publishDevice(controller, remoteVolumeFromAddress(address));
    }
    return result;
}

} // namespace Operations
