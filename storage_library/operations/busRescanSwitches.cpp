#include "storage_library/operations/busRescanSwitches.h"

#include <atomic>

namespace Operations {

namespace {

// Atomic so that a write and a concurrent read see one value or the other.
std::atomic<bool> allowBusScans{true};
std::atomic<bool> allowDiscoveryBusScans{true};

} // namespace

bool getAllowBusScans()
{
    return allowBusScans.load();
}

bool getAllowDiscoveryBusScans()
{
    return allowDiscoveryBusScans.load();
}

void setBusScanSwitches(bool allowBusScansValue, bool allowDiscoveryBusScansValue)
{
    allowBusScans.store(allowBusScansValue);
    allowDiscoveryBusScans.store(allowDiscoveryBusScansValue);
}

} // namespace Operations
