/*
 * Models a volume presented through a SCSI transport, identified by a volume identifier. When
 * discovery supplies no identifier, the constructor makes one from the trimmed serial number or,
 * failing that, from a CRC-32 of the address. Equals compares identifiers only. The unique id adds
 * the parent controller id in front of the identifier.
 */
#include "storage_library/schema/storageVolume.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/deviceMaps.h"

#include <utility>

namespace Schema {

StorageVolume::StorageVolume(const std::string& address, std::string identifier, std::string model,
                             std::string serialNumber)
    : ConcreteSCSIDevice(address),
      identifier_(std::move(identifier)),
      model_(std::move(model)),
      serialNumber_(std::move(serialNumber))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_VOLUME));
    // Set before the fallback below, so this attribute keeps the identifier as passed, possibly
    // empty, even when identifier_ is replaced.
    setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, identifier_));
    setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_MODEL, model_));
    // The serial attribute keeps the untrimmed value; only the derived identifier uses the trimmed
    // one.
    setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_SERIAL_NUMBER, serialNumber_));
    if (identifier_.empty()) {
        if (!serialNumber_.empty()) {
            // For example, an empty identifier with serial " AB12 " becomes "VSN_AB12".
            identifier_ = "VSN_" + Common::trim(serialNumber_);
        } else {
            // With seed 0 over the address bytes, the same address always yields the same "CHK_"
            // identifier, written in decimal.
            uint32_t checksum = Core::crc32(0, address.data(), address.size());
            identifier_ = "CHK_" + Common::toString(static_cast<unsigned long long>(checksum));
        }
    }
}

StorageVolume::StorageVolume(const StorageVolume& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, StorageVolume>(other),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<StorageVolume>(),
      identifier_(other.identifier_),
      model_(other.model_),
      serialNumber_(other.serialNumber_)
{
}

StorageVolume::~StorageVolume() = default;

bool StorageVolume::Equals(const Core::Device& other) const
{
    const StorageVolume* volume = asSameClass<StorageVolume>(other);
    // The parent is not compared, so equal identifiers under different controllers still compare
    // equal here.
    return volume != nullptr && volume->identifier_ == identifier_;
}

std::string StorageVolume::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",SV:" + identifier_;
}

Core::OperationReturn StorageVolume::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorStorageVolume>(visitor, *this);
}

} // namespace Schema
