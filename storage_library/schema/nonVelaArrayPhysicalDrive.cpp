/*
 * Builds a directly attached drive whose identity is a CRC-32 of both transport addresses written
 * out in full form, computed once in the constructor and kept in uniqueId_. Copies keep that id
 * and Equals compares it. Update only empties the attributes, so the identity never changes after
 * construction.
 */
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/transportAddress.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Schema {

namespace {

constexpr std::size_t kIdBufferSize = 1024;

std::string allFields(const std::string& address)
{
    // The thread's parse of the address, written out again.
    return Core::SysMod::FormatTransportAddress(*Core::SysMod::ParsedTransportAddress(address));
}

// A checksum over both addresses with all their fields, in a zero-padded
// buffer of fixed size; a longer text is cut so that a terminating zero fits.
std::string addressChecksumId(const std::string& address, const std::string& nvmeAddress)
{
    // The two texts are joined with no separator, so where one ends and the other begins does not
    // enter the checksum.
    std::string joined = allFields(address) + allFields(nvmeAddress);
    std::array<unsigned char, kIdBufferSize> buffer{};
    std::memcpy(buffer.data(), joined.data(), std::min(joined.size(), kIdBufferSize - 1));
    // The checksum runs over all 1024 bytes, zero padding included, so changing kIdBufferSize
    // changes every id; texts that differ only past byte 1023 get the same id.
    uint32_t checksum = Core::crc32(0, buffer.data(), buffer.size());
    return "NONVAPD:" + Common::toString(static_cast<unsigned long long>(checksum));
}

} // namespace

NonVelaArrayPhysicalDrive::NonVelaArrayPhysicalDrive(const std::string& address, const std::string& nvmeAddress)
    : ConcreteSCSIDevice(address),
      ConcreteATADevice(address),
      ConcreteCSMIDevice(address),
      ConcreteNVMEDevice(nvmeAddress),
      uniqueId_(addressChecksumId(address, nvmeAddress))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE));
}

NonVelaArrayPhysicalDrive::NonVelaArrayPhysicalDrive(const NonVelaArrayPhysicalDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, NonVelaArrayPhysicalDrive>(other),
      ConcreteSCSIDevice(other),
      ConcreteATADevice(other),
      ConcreteCSMIDevice(other),
      ConcreteNVMEDevice(other),
      DeviceOperationRegistry<NonVelaArrayPhysicalDrive>(),
      uniqueId_(other.uniqueId_)
{
}

NonVelaArrayPhysicalDrive::~NonVelaArrayPhysicalDrive() = default;

bool NonVelaArrayPhysicalDrive::Equals(const Core::Device& other) const
{
    const NonVelaArrayPhysicalDrive* drive = asSameClass<NonVelaArrayPhysicalDrive>(other);
    // Any device asSameClass rejects is unequal; otherwise only the address checksums are
    // compared.
    return drive != nullptr && drive->uniqueId_ == uniqueId_;
}

void NonVelaArrayPhysicalDrive::Update(Core::DevicePtr /*device*/)
{
    // The argument is ignored; uniqueId_ is a field, so clearing the attributes leaves the
    // identity untouched.
    clearAttributes();
}

Core::OperationReturn NonVelaArrayPhysicalDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorNonVelaArrayPhysicalDrive>(visitor, *this);
}

} // namespace Schema
