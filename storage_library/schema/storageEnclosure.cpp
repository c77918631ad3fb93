/*
 * Models a storage enclosure with box and serial number attributes and an identity string.
 * Alongside it, the object holds a bus/box list, the SEP device pointer and a list of drive
 * addresses. Equality goes by identity, and the unique id is the parent controller id, ",SE:" and
 * the identity. Update takes the discovery-side state from a fresh enclosure but keeps the drive
 * addresses already held.
 */
#include "storage_library/schema/storageEnclosure.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

StorageEnclosure::StorageEnclosure(unsigned char box, const std::string& serialNumber, std::string identity)
    : identity_(std::move(identity))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE));
    setAttribute(Core::AttributePair(ATTR_NAME_BOX, Common::toString(static_cast<unsigned int>(box))));
    setAttribute(Core::AttributePair(ATTR_NAME_SERIAL_NUMBER, serialNumber));
}

// Every field is copied, including the drive addresses that Update leaves alone; only the
// forwarding and registry bases start fresh.
StorageEnclosure::StorageEnclosure(const StorageEnclosure& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, StorageEnclosure>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<StorageEnclosure>(),
      identity_(other.identity_),
      busBoxes_(other.busBoxes_),
      sep_(other.sep_),
      driveAddresses_(other.driveAddresses_)
{
}

StorageEnclosure::~StorageEnclosure() = default;

bool StorageEnclosure::Equals(const Core::Device& other) const
{
    const StorageEnclosure* enclosure = asSameClass<StorageEnclosure>(other);
    return enclosure != nullptr && enclosure->identity_ == identity_;
}

void StorageEnclosure::Update(Core::DevicePtr device)
{
    // A null device or one of another class leaves this enclosure unchanged. driveAddresses_ is
    // never taken from the other enclosure.
    if (const StorageEnclosure* other = device ? asSameClass<StorageEnclosure>(*device) : nullptr) {
        identity_ = other->identity_;
        busBoxes_ = other->busBoxes_;
        sep_ = other->sep_;
    }
}

std::string StorageEnclosure::GetUniqueIdImpl() const
{
    // For example, parent P and identity E give "P,SE:E".
    return parentControllerId(*this) + ",SE:" + identity_;
}

Core::OperationReturn StorageEnclosure::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorStorageEnclosure>(visitor, *this);
}

void StorageEnclosure::AddBusBox(unsigned char bus, unsigned char box)
{
    // The pair is stored as (bus, box), in that order.
    busBoxes_.push_back(Common::make_pair(bus, box));
}

} // namespace Schema
