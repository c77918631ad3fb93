/*
 * Models a tape drive known by its drive index on the parent controller. The index is recorded as
 * the device-number attribute. Equality goes by index alone, and the unique id is the parent
 * controller id, ",TD:" and the index.
 */
#include "storage_library/schema/tapeDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

TapeDrive::TapeDrive(const std::string& address, uint16_t driveIndex)
    : ConcreteSCSIDevice(address), driveIndex_(driveIndex)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_TAPE_DRIVE));
    // The cast makes toString write the 16-bit index as a decimal number.
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, Common::toString(static_cast<unsigned int>(driveIndex))));
}

TapeDrive::TapeDrive(const TapeDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, TapeDrive>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<TapeDrive>(),
      driveIndex_(other.driveIndex_)
{
}

TapeDrive::~TapeDrive() = default;

bool TapeDrive::Equals(const Core::Device& other) const
{
    const TapeDrive* drive = asSameClass<TapeDrive>(other);
    return drive != nullptr && drive->driveIndex_ == driveIndex_;
}

std::string TapeDrive::GetUniqueIdImpl() const
{
    // For example, parent P with drive index 7 gives "P,TD:7".
    return parentControllerId(*this) + ",TD:" + Common::toString(static_cast<unsigned int>(driveIndex_));
}

Core::OperationReturn TapeDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorTapeDrive>(visitor, *this);
}

} // namespace Schema
