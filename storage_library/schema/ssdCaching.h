// How large a data volume SSD caching of a controller can serve.
#pragma once

#include "storage_library/core/device.h"

#include <cstdint>

namespace Schema {

// The largest data volume, in 512-byte blocks, that SSD caching of the array
// controller at or above the device can serve, from that controller's own
// SSD-caching attributes; 0 when there is no such controller or no algorithm
// qualifies.
uint64_t GetMaxSsdCacheableVolumeBlocks(Core::DevicePtr controller);

} // namespace Schema
