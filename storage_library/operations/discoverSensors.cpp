/*
 * Publishes an array controller's sensor table. visit calls discoverSensors, which returns early
 * unless the controller reports BMIC sensor support, builds a SensorData from the controller and
 * passes it to publishSensors. publishSensors makes one Sensor per readable entry and copies some
 * readings onto the controller as temperatures. Devices are filtered only by
 * FilterOFAStatus(false).
 */
#include "storage_library/operations/discoverSensors.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/schema/sensor.h"
#include "storage_library/operations/setText.h"

#include <array>

namespace Operations {

namespace {

class DiscoverSensorsFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

} // namespace

DiscoverSensors::DiscoverSensors() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverSensors::nameImpl() const
{
    return OPERATION_DISCOVER_SENSORS;
}

Common::shared_ptr<Core::Filter> DiscoverSensors::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverSensorsFilter());
}

Core::OperationReturn DiscoverSensors::visit(Schema::ArrayController& controller)
{
    return discoverSensors(Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS), controller, controller, controller);
}

std::string DiscoverSensors::sensorLocationText(uint8_t location)
{
    static const std::array<const char*, 8> names = {
        ATTR_VALUE_SENSOR_LOCATION_INLET_AMBIENT, ATTR_VALUE_SENSOR_LOCATION_ASIC,
        ATTR_VALUE_SENSOR_LOCATION_TOP,           ATTR_VALUE_SENSOR_LOCATION_BOTTOM,
        ATTR_VALUE_SENSOR_LOCATION_FRONT,         ATTR_VALUE_SENSOR_LOCATION_BACK,
        ATTR_VALUE_SENSOR_LOCATION_CACHE,         ATTR_VALUE_SENSOR_LOCATION_CAPACITOR};
    // The location byte indexes the table directly. For example, 6 gives the cache location, and
    // any value of 8 or more gives the unknown location.
    return location < names.size() ? names[location] : ATTR_VALUE_SENSOR_LOCATION_UNKNOWN;
}

void DiscoverSensors::publishControllerTemperature(Core::Device& controller, const SensorData::SensorInfo& sensor)
{
    // An entry whose validity is 0 changes no controller attribute.
    if (sensor.validity() == 0) return;
    const char* name = nullptr;
    // Locations 1, 6 and 7 (ASIC, cache and capacitor in sensorLocationText) feed the three
    // controller temperatures. Any other location leaves the controller untouched.
    switch (sensor.location()) {
    case 1: name = ATTR_NAME_CONTROLLER_TEMPERATURE; break;
    case 6: name = ATTR_NAME_CACHE_MODULE_TEMPERATURE; break;
    case 7: name = ATTR_NAME_SUPERCAP_TEMPERATURE; break;
    default: return;
    }
    setText(controller, name, std::to_string(sensor.currentValue()));
}

Core::OperationReturn DiscoverSensors::discoverSensors(Core::OperationReturn result,
                                                       Schema::ArrayController& controller, BMICDevice& /*transport*/,
                                                       ConcreteSCSIDevice& scsi)
{
    result = Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
    // The transport argument is not used. Support alone decides whether the table is read.
    if (!controller.isAttributeTrue(ATTR_NAME_BMIC_SENSOR_SUPPORTED)) return result;
    const SensorData table(controller.GetSharedSelf());
    publishSensors(controller, scsi.getAddress(), table);
    return result;
}

void DiscoverSensors::publishSensors(Schema::ArrayController& controller, const std::string& address,
                                     const SensorData& table)
{
    // A null entry is skipped, but its index is still consumed. Sensor ids therefore follow table
    // positions and can have gaps, for example 0, 1, 3.
    for (uint32_t i = 0; i < table.sensorCount(); ++i) {
        const SensorData::SensorInfo* sensor = table.getSensorInfo(i);
        if (sensor == nullptr) continue;
        // The index is truncated to 16 bits for the Sensor's identity but kept whole in
        // ATTR_NAME_SENSOR_ID.
        const Core::DevicePtr device(new Schema::Sensor(address, static_cast<uint16_t>(i)));
        setText(*device, ATTR_NAME_SENSOR_ID, std::to_string(static_cast<uint64_t>(i)));
        setText(*device, ATTR_NAME_SENSOR_LOCATION, sensorLocationText(sensor->location()));
        setText(*device, ATTR_NAME_SENSOR_CURRENT_VALUE, std::to_string(sensor->currentValue()));
        setText(*device, ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON, std::to_string(sensor->maxValueSincePowerOn()));
        // The controller's temperature attributes are updated entry by entry, so a later valid
        // entry with the same location overwrites an earlier one.
        publishControllerTemperature(controller, *sensor);
        publishDevice(controller, device);
    }
}

} // namespace Operations
