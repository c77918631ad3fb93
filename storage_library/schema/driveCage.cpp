/*
 * Represents an enclosure cage by its bus, box and port name, plus a map of its physical drives,
 * and forwards BMIC commands through its base. The three values identify the cage both in Equals
 * and in the unique id under its parent controller, while Update refreshes them and the drive map
 * from a newer instance.
 */
#include "storage_library/schema/driveCage.h"

#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

DriveCage::DriveCage(unsigned char bus, unsigned char box, std::string portName, const PhysicalDriveMap& driveMap)
    : bus_(bus), box_(box), portName_(std::move(portName)), driveMap_(driveMap)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_DRIVE_CAGE));
    setAttribute(Core::AttributePair(ATTR_NAME_PORT, portName_));
}

DriveCage::DriveCage(const DriveCage& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, DriveCage>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<DriveCage>(),
      bus_(other.bus_),
      box_(other.box_),
      portName_(other.portName_),
      driveMap_(other.driveMap_)
{
}

DriveCage::~DriveCage() = default;

bool DriveCage::Equals(const Core::Device& other) const
{
    const DriveCage* cage = asSameClass<DriveCage>(other);
    // The drive map takes no part in equality, so a cage whose drives changed still matches its
    // earlier instance.
    return cage != nullptr && cage->bus_ == bus_ && cage->box_ == box_ && cage->portName_ == portName_;
}

void DriveCage::Update(Core::DevicePtr device)
{
    if (const DriveCage* other = device ? asSameClass<DriveCage>(*device) : nullptr) {
        bus_ = other->bus_;
        box_ = other->box_;
        portName_ = other->portName_;
        driveMap_ = other->driveMap_;
    }
}

std::string DriveCage::GetUniqueIdImpl() const
{
    // Bus and box are widened to unsigned int so they enter the id as numbers rather than as
    // characters.
    return parentControllerId(*this) + ",DC:"
         + joinIdFields({static_cast<unsigned int>(bus_), static_cast<unsigned int>(box_), portName_});
}

Core::OperationReturn DriveCage::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorDriveCage>(visitor, *this);
}

} // namespace Schema
