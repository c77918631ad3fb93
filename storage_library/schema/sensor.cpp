/*
 * Models one entry of a controller's sensor table as a device identified only by its sensor
 * number. The address passed in is not stored. The unique id joins the parent array controller's
 * id with that number, and Equals compares those ids, so the same number under different
 * controllers gives different sensors. Copying keeps the number, and the operation registry starts
 * empty.
 */
#include "storage_library/schema/sensor.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Sensor::Sensor(const std::string& /*address*/, uint16_t sensorNumber) : sensorNumber_(sensorNumber)
{
    // Tagging the device type here lets generic code pick out sensors by their attributes alone.
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SENSOR));
}

// The BMIC forwarding and operation registry bases are built fresh, not copied from other; only
// the base device state and the number come across.
Sensor::Sensor(const Sensor& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Sensor>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Sensor>(),
      sensorNumber_(other.sensorNumber_)
{
}

Sensor::~Sensor() = default;

bool Sensor::Equals(const Core::Device& other) const
{
    const Sensor* same = asSameClass<Sensor>(other);
    // Equality depends on the parent through the unique id. Two unparented sensors both get "xxx"
    // and so compare equal whatever their numbers.
    return same != nullptr && same->GetUniqueIdImpl() == GetUniqueIdImpl();
}

std::string Sensor::GetUniqueIdImpl() const
{
    if (!HasParent()) {
        return "xxx";
    }
    // The cast makes toString format the number as an integer, so a sensor 3 under a controller
    // with id P yields "P,Sensor:3".
    return parentArrayControllerId(*this) + ",Sensor:" + Common::toString(static_cast<unsigned int>(sensorNumber_));
}

Core::OperationReturn Sensor::Accept(Core::VisitorDevice& visitor)
{
    // acceptAs is given the sensor interface, so only a visitor that implements VisitorSensor
    // reaches the sensor-specific visit.
    return acceptAs<VisitorSensor>(visitor, *this);
}

} // namespace Schema
