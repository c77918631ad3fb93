// The operating system's view of the storage section: a Plug and Play node
// per adapter (hardware ids, service, location, storage-port interface) and
// per disk (disk interface), derived from the same description so that every
// view of one device agrees. The "pnp" section keeps the other devices and
// may list an adapter explicitly; such an entry must agree with the storage
// section or the description is refused.
#pragma once

#include "sim/pnp.h"
#include "sim/storage/description.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace sim::storage {

inline constexpr const char* kStoragePortInterface = "{2accfe60-c130-11d2-b082-00a0c91efb8b}";
inline constexpr const char* kDiskInterface = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// The nodes of the adapters not listed in explicit (by instance id), and of
// every disk.
std::vector<pnp::Device> DerivedPnpDevices(const StorageDescription& storage,
                                           const std::vector<pnp::Device>& explicitDevices);

// Refuses a "pnp" section whose entry for an adapter disagrees with it
// (hardware id, service or storage-port interface path).
void CheckPnpAgrees(const StorageDescription& storage, const nlohmann::json& description);

} // namespace sim::storage
