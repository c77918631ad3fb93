/*
 * A volume whose identity is "RV:" plus its identifier and volume-number attributes. Equals
 * compares these texts, and only between two RemoteVolumes.
 */
#include "storage_library/schema/remoteVolume.h"

#include "storage_library/schema/schemaDevice.h"

namespace Schema {

RemoteVolume::RemoteVolume()
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_REMOTE_VOLUME));
}

RemoteVolume::RemoteVolume(const RemoteVolume& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, RemoteVolume>(other),
      DeviceOperationRegistry<RemoteVolume>()
{
}

RemoteVolume::~RemoteVolume() = default;

bool RemoteVolume::Equals(const Core::Device& other) const
{
    // Two volumes with neither attribute both get "RV:" and compare equal.
    return asSameClass<RemoteVolume>(other) != nullptr && other.GetUniqueIdImpl() == GetUniqueIdImpl();
}

std::string RemoteVolume::GetUniqueIdImpl() const
{
    std::string id = "RV:";
    if (hasAttribute(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER)) {
        id += getAttributeString(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    }
    if (hasAttribute(ATTR_NAME_VOLUME_NUMBER)) {
        // Identifier ABC and number 2 give "RV:ABC,V:2"; with only the number, the id is
        // "RV:,V:2".
        id += ",V:" + getAttributeString(ATTR_NAME_VOLUME_NUMBER);
    }
    return id;
}

Core::OperationReturn RemoteVolume::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorRemoteVolume>(visitor, *this);
}

} // namespace Schema
