// The disks an adapter shows to the operating system: the walk over the
// adapter's device-node children (and the disks below its IDE channels),
// which builds one transport address per disk it can open.
#pragma once

#include "storage_library/common/list.h"

#include <cstddef>
#include <string>

namespace Core {
namespace SysMod {

// Empties the list and the mount-point memo, appends one disk address per
// disk below the adapter and returns the number appended.
unsigned int DiscoverAdapterVolumes(const std::string& adapterAddress, Common::list<std::string>& out);
// Appends the address of the disk with the given device instance id (one
// with the status kNotAnswering, carrying the disk's instance id and node
// path only, when the disk's number or description request fails as one the
// disk did not answer: IsNoAnswerError); true when one was appended.
bool DiscoverDiskVolume(const std::string& instanceId, Common::list<std::string>& out);
// The disk-interface path of the device instance (compared without case).
bool FindDiskInterfacePath(const std::string& instanceId, std::string& path);
// True when the channel text ("Channel N") names the IDE channel whose
// instance id ends in "&N".
bool IsMatchingIdeChannel(const std::string& channelText, const std::string& channelInstanceId);
// The bus type text of a disk's address from the storage bus type it reports.
std::string DiskBusTypeText(unsigned int busType);

// Readers of the disk's replies, over the bytes actually returned.
// The world-wide id of a STORAGE_DEVICE_ID_DESCRIPTOR: the FCPH name (the
// one of the port when there is one), else the first SCSI name string or
// EUI-64; empty when none.
std::string WorldWideIdFromDeviceIds(const unsigned char* reply, size_t length);
// The world-wide id of an INQUIRY VPD page 83h: the first NAA designator of
// the logical unit; empty when none.
std::string WorldWideIdFromPage83(const unsigned char* page, size_t length);
// From a STORAGE_DEVICE_DESCRIPTOR: the product identity (vendor padded to
// 8 characters, then product) and the serial number; false when the
// product or serial offset lies outside the reply.
bool DiskIdentityFromDescriptor(const unsigned char* reply, size_t length, std::string& productIdentity,
                                std::string& serial);

} // namespace SysMod
} // namespace Core
