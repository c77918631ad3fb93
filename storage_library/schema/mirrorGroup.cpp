/*
 * Builds one mirror group device, keyed by its group number and holding a list of drive indexes,
 * and keeps that list current across rediscoveries through Update. Its id is nested under its
 * parent's id, so groups with the same number under different logical drives still get distinct
 * ids.
 */
#include "storage_library/schema/mirrorGroup.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

using Operations::constantText;

MirrorGroup::MirrorGroup(const uint8_t& number, const Common::list<unsigned short>& drives) : DriveGroupMembers(drives)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MIRROR_GROUP));
    // The number is kept as decimal text, e.g. group 2 becomes "2".
    setAttribute(Core::AttributePair(ATTR_NAME_MIRROR_GROUP_NUMBER, Common::toString(static_cast<unsigned int>(number))));
}

MirrorGroup::MirrorGroup(const MirrorGroup& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, MirrorGroup>(other),
      DeviceOperationRegistry<MirrorGroup>(),
      DriveGroupMembers(other.GetDriveSet())
{
}

MirrorGroup::~MirrorGroup() = default;

bool MirrorGroup::Equals(const Core::Device& other) const
{
    return SameNumberedDevice(*this, other, ATTR_VALUE_TYPE_MIRROR_GROUP, ATTR_NAME_MIRROR_GROUP_NUMBER);
}

void MirrorGroup::Update(Core::DevicePtr device)
{
    // A null pointer, or a device that asSameClass rejects, leaves the drive list unchanged.
    const MirrorGroup* group = device ? asSameClass<MirrorGroup>(*device) : nullptr;
    if (group != nullptr) ReplaceDrives(group->GetDriveSet());
}

std::string MirrorGroup::GetUniqueIdImpl() const
{
    // Without a parent the id starts empty, giving e.g. ",MG:2".
    const std::string parentId = HasParent() ? GetParent()->GetUniqueId() : std::string();
    return parentId + ",MG:" + getAttributeString(constantText(ATTR_NAME_MIRROR_GROUP_NUMBER));
}

Core::OperationReturn MirrorGroup::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorMirrorGroup>(visitor, *this);
}

} // namespace Schema
