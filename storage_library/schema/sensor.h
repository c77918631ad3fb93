// An entry of a controller's sensor table. BMIC commands go to the controller above.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

// Forward declaration so that VisitorSensor can take a Sensor reference before the class is
// defined.
class Sensor;

// The interface that Sensor::Accept hands to acceptAs. A visitor implements it to act on sensors.
class VisitorSensor {
public:
    // Virtual so that a visitor deleted through this interface runs its own destructor.
    virtual ~VisitorSensor() = default;
    virtual Core::OperationReturn visit(Sensor& device) = 0;
};

// CloneableInherit is given Sensor itself as its last argument, so cloning yields a Sensor behind
// a Core::DevicePtr.
class Sensor : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Sensor>,
               public BMICForwardDevice,
               public DeviceOperationRegistry<Sensor> {
public:
    // The address is accepted but unused; the sensor number alone names the sensor within its
    // controller.
    Sensor(const std::string& address, uint16_t sensorNumber);
    Sensor(const Sensor& other);
    ~Sensor() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint16_t GetSensorNumber() const { return sensorNumber_; }

private:
    // Stays fixed after construction and feeds both the unique id and, through it, Equals.
    uint16_t sensorNumber_;
};

} // namespace Schema
