/*
 * Models an enclosure processor reachable over both SCSI and CSMI transports at one address. The
 * constructor records a device-number attribute read from the transport address through
 * GetSepDeviceIndex. Equality goes by transport address. The unique id uses the CSMI identity when
 * the csmi flag is set and the address-derived index otherwise.
 */
#include "storage_library/schema/sep.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/transportAddress.h"

#include <utility>

namespace Schema {

SEP::SEP(const std::string& address, uint8_t csmi, std::string csmiIdentity)
    : ConcreteSCSIDevice(address), ConcreteCSMIDevice(address), csmi_(csmi), csmiIdentity_(std::move(csmiIdentity))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SEP));
    // The transport bases are built before this body runs, so the address that GetSepDeviceIndex
    // reads is already in place.
    setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, Common::toString(static_cast<unsigned int>(GetSepDeviceIndex(*this)))));
}

SEP::SEP(const SEP& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, SEP>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      ConcreteCSMIDevice(other),
      DeviceOperationRegistry<SEP>(),
      csmi_(other.csmi_),
      csmiIdentity_(other.csmiIdentity_)
{
}

SEP::~SEP() = default;

bool SEP::Equals(const Core::Device& other) const
{
    const SEP* sep = asSameClass<SEP>(other);
    // Compares through IsSameTransportAddress rather than string equality, and ignores the csmi
    // flag and the identity.
    return sep != nullptr && Core::SysMod::IsSameTransportAddress(sep->getAddress(), getAddress());
}

std::string SEP::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",S:"
         + (csmi_ != 0 ? csmiIdentity_ : Common::toString(static_cast<unsigned int>(GetSepDeviceIndex(*this))));
}

Core::OperationReturn SEP::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorSEP>(visitor, *this);
}

uint16_t GetSepDeviceIndex(const SEP& sep)
{
    return Core::SysMod::GetDeviceIndexFromAddress(sep.getAddress());
}

} // namespace Schema
