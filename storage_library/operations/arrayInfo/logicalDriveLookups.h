// Small lookups shared by the array and logical-drive reads: numeric
// attribute values, the logical drives below a device and the other copy
// of a split-mirror logical drive.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/device.h"

#include <string>

namespace Operations {

// The named attribute's text as a decimal number of that width (leading
// white space and a sign accepted, digits up to the first non-digit); 0
// when the attribute is absent.
int attributeAsInt(const Core::AttributeSource& source, const std::string& name);
long long attributeAsLongLong(const Core::AttributeSource& source, const std::string& name);
unsigned short attributeAsUnsignedShort(const Core::AttributeSource& source, const std::string& name);

// Every present logical drive at and below the device, in tree order.
Core::DeviceList findLogicalDrives(Core::DevicePtr start);

// The other half of a split-mirror pair: when the drive has both a
// signature and the other half's signature, the first present logical
// drive below its controller whose signature is that other signature;
// otherwise empty.
Core::DevicePtr findOtherLogicalDrive(Core::DevicePtr logicalDrive);

} // namespace Operations
