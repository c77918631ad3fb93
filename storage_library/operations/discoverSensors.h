// OPERATION_DISCOVER_SENSORS: the temperature sensors an array controller
// reports become Sensor devices under it, and the readings of its ASIC,
// cache-module and capacitor sensors become the controller's temperatures.
#pragma once

#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/sensorData.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

class BMICDevice;
class ConcreteSCSIDevice;

namespace Operations {

class DiscoverSensors : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverSensors();

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_DISCOVER; }

    // Always success: a controller without sensor support, or whose table
    // cannot be read, publishes nothing.
    Core::OperationReturn discoverSensors(Core::OperationReturn result, Schema::ArrayController& controller,
                                          BMICDevice& transport, ConcreteSCSIDevice& scsi);
    // Publishes the sensors of a table already read.
    void publishSensors(Schema::ArrayController& controller, const std::string& address, const SensorData& table);

    static std::string sensorLocationText(uint8_t location);
    static void publishControllerTemperature(Core::Device& controller, const SensorData::SensorInfo& sensor);

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
