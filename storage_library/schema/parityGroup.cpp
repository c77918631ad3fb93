/*
 * Builds one parity group device, keyed by its group number and holding a list of drive indexes
 * that Update refreshes from a rediscovered group of the same class.
 */
#include "storage_library/schema/parityGroup.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

ParityGroup::ParityGroup(const uint8_t& number, const Common::list<unsigned short>& drives) : DriveGroupMembers(drives)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PARITY_GROUP));
    // Stored as decimal text, e.g. group 1 becomes "1".
    setAttribute(Core::AttributePair(ATTR_NAME_PARITY_GROUP_NUMBER, Common::toString(static_cast<unsigned int>(number))));
}

ParityGroup::ParityGroup(const ParityGroup& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ParityGroup>(other),
      DeviceOperationRegistry<ParityGroup>(),
      DriveGroupMembers(other.GetDriveSet())
{
}

ParityGroup::~ParityGroup() = default;

bool ParityGroup::Equals(const Core::Device& other) const
{
    return SameNumberedDevice(*this, other, ATTR_VALUE_TYPE_PARITY_GROUP, ATTR_NAME_PARITY_GROUP_NUMBER);
}

void ParityGroup::Update(Core::DevicePtr device)
{
    // A null pointer, or a device that asSameClass rejects, leaves the drive list as it was.
    const ParityGroup* group = device ? asSameClass<ParityGroup>(*device) : nullptr;
    if (group != nullptr) ReplaceDrives(group->GetDriveSet());
}

std::string ParityGroup::GetUniqueIdImpl() const
{
    // Without a parent the id starts empty, giving e.g. ",PG:1".
    const std::string parentId = HasParent() ? GetParent()->GetUniqueId() : std::string();
    return parentId + ",PG:" + getAttributeString(ATTR_NAME_PARITY_GROUP_NUMBER);
}

Core::OperationReturn ParityGroup::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorParityGroup>(visitor, *this);
}

} // namespace Schema
