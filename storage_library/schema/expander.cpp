/*
 * Represents a SAS expander reached over SCSI at its own address, with BMIC commands forwarded
 * through its base. Its device index is taken from the transport address; the constructor stores
 * it as the device number attribute and the unique id appends it to the parent controller's id.
 * Equality compares the two transport addresses.
 */
#include "storage_library/schema/expander.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Schema {

Expander::Expander(const std::string& address) : ConcreteSCSIDevice(address)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_EXPANDER));
    // The attribute is filled from the same address-derived index that GetUniqueIdImpl uses, so
    // the device number and the id always carry the same value.
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER,
                                     Common::toString(static_cast<unsigned int>(GetExpanderDeviceIndex(*this)))));
}

// The SCSI base is copied from other, while the forwarding and registry bases are
// default-constructed.
Expander::Expander(const Expander& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Expander>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<Expander>()
{
}

Expander::~Expander() = default;

bool Expander::Equals(const Core::Device& other) const
{
    const Expander* expander = asSameClass<Expander>(other);
    return expander != nullptr && Core::SysMod::IsSameTransportAddress(expander->getAddress(), getAddress());
}

std::string Expander::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",E:" + Common::toString(static_cast<unsigned int>(GetExpanderDeviceIndex(*this)));
}

Core::OperationReturn Expander::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorExpander>(visitor, *this);
}

uint16_t GetExpanderDeviceIndex(const Expander& expander)
{
    return Core::SysMod::GetDeviceIndexFromAddress(expander.getAddress());
}

} // namespace Schema
