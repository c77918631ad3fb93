#include "storage_library/schema/physicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

namespace {

const char* driveTypeOfKind(int32_t kind)
{
    switch (kind) {
    case 0:
    case 5:
        return ATTR_VALUE_DRIVE_TYPE_DATA;
    case 1:
    case 6:
        return ATTR_VALUE_DRIVE_TYPE_SPARE;
    case 2:
        return ATTR_VALUE_DRIVE_TYPE_UNASSIGNED;
    case 3:
        return ATTR_VALUE_DRIVE_TYPE_HBA_MODE;
    case 4:
        return ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING;
    case 7:
        return ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID;
    default:
        return nullptr;
    }
}

} // namespace

PhysicalDrive::PhysicalDrive(const std::string& address, uint16_t driveIndex, int32_t kind)
    : ConcreteSCSIDevice(address), ConcreteATADevice(address), driveIndex_(driveIndex), kind_(kind)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, Common::toString(static_cast<unsigned int>(driveIndex))));
    if (const char* driveType = driveTypeOfKind(kind)) {
        setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, driveType));
    }
}

PhysicalDrive::PhysicalDrive(const PhysicalDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, PhysicalDrive>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      ConcreteATADevice(other),
      DeviceOperationRegistry<PhysicalDrive>(),
      driveIndex_(other.driveIndex_),
      kind_(other.kind_)
{
}

PhysicalDrive::~PhysicalDrive() = default;

bool PhysicalDrive::Equals(const Core::Device& other) const
{
    const PhysicalDrive* drive = asSameClass<PhysicalDrive>(other);
    return drive != nullptr && drive->driveIndex_ == driveIndex_;
}

void PhysicalDrive::Update(Core::DevicePtr device)
{
    clearAttributes();
    if (const PhysicalDrive* drive = device ? asSameClass<PhysicalDrive>(*device) : nullptr) {
        kind_ = drive->kind_;
    }
}

std::string PhysicalDrive::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",PD:" + getAttributeString(ATTR_NAME_DEVICE_NUMBER);
}

Core::OperationReturn PhysicalDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorPhysicalDrive>(visitor, *this);
}

} // namespace Schema
