// Applies an ordered list of device filters to the hal tree below a node or
// to a set of devices, and returns the devices that no filter refused. Every
// filter records the devices it refused and accepted.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/flash/filter/filterInterface.h"
#include "os_common/hal/deviceBase.h"

#include <vector>

class FlashableFinder {
public:
    VELA_EXCEPTION_CLASS(NullFilterException, RuntimeExceptionBase, "Invalid NULL pointer to filter");
    VELA_EXCEPTION_CLASS(InvalidNullDeviceNodeException, RuntimeExceptionBase, "Null pointer to DeviceTreeNode");

    FlashableFinder() = default;
    FlashableFinder(const FlashableFinder&) = default;
    FlashableFinder& operator=(const FlashableFinder&) = default;

    // Whether the filter accepts the device (a device without interface or
    // id never passes).
    virtual bool Passes(FilterInterface* filter, const hal::DeviceBase* device) const;
    // Whether the walk goes on below the device: always below the tree's
    // root; otherwise unless the filter refused the device because of its
    // status.
    virtual bool ShouldDescend(FilterInterface* filter, const hal::DeviceBase* device) const;
    // Releases the list; the filters belong to the caller.
    virtual ~FlashableFinder() = default;

    // Appends a filter; filters apply in the order they were added.
    void AddFilter(FilterInterface* filter);

    // Walks the whole tree below root (root included) once per filter.
    hal::DeviceSet Find(const hal::DeviceBase* root) const;
    // Tests each device of the set with each filter.
    hal::DeviceSet Find(const hal::DeviceSet& devices) const;

private:
    void Walk(FilterInterface* filter, const hal::DeviceBase* node, hal::DeviceSet& passed,
              hal::DeviceSet& refused) const;
    void Test(FilterInterface* filter, const hal::DeviceBase* node, hal::DeviceSet& passed,
              hal::DeviceSet& refused) const;
    // The node and every flash device below it.
    static void Collect(const hal::DeviceBase* node, hal::DeviceSet& collected);
    static hal::DeviceSet Difference(const hal::DeviceSet& passed, const hal::DeviceSet& refused);

    std::vector<FilterInterface*> filters;
};
