/*
 * Selects flashable devices from a device tree or set by running each filter in turn. Walk tests
 * each node, records it in the filter's accepted or rejected set and in the shared passed and
 * refused sets, then descends through FlashDeviceBase children unless the filter rejected the node
 * for its status. A device ends up in the result only if some filter passed it and no filter
 * refused it. With no filters, every node reachable through flashable children is returned.
 */
#include "os_common/flash/flashableFinder.h"

#include "os_common/hal/flashDevice.h"

namespace {

// DeviceSet holds non-const pointers, so const nodes are cast before being stored.
hal::DeviceBase* Mutable(const hal::DeviceBase* node)
{
    return const_cast<hal::DeviceBase*>(node);
}

} // namespace

bool FlashableFinder::Passes(FilterInterface* filter, const hal::DeviceBase* device) const
{
    // A node without a hardware interface or an id never passes, whatever the filter says.
    if (filter == nullptr || device == nullptr || device->GetHwInterface() == nullptr || device->GetId().empty()) {
        return false;
    }
    return !filter->IsRejected(device);
}

bool FlashableFinder::ShouldDescend(FilterInterface* filter, const hal::DeviceBase* device) const
{
    if (filter == nullptr || device == nullptr) {
        return false;
    }
    // The root (no parent) is always descended into, even when the filter rejected it.
    if (device->GetParent() == nullptr) {
        return true;
    }
    if (device->GetHwInterface() == nullptr || device->GetId().empty()) {
        return false;
    }
    bool statusCause = false;
    const bool rejected = filter->IsRejected(device, statusCause);
    // A rejection for any other cause still lets the children be tested; only a status rejection
    // cuts off the subtree.
    return !(rejected && statusCause);
}

void FlashableFinder::AddFilter(FilterInterface* filter)
{
    if (filter == nullptr) {
        VELA_THROW(NullFilterException);
    }
    filters.push_back(filter);
}

void FlashableFinder::Collect(const hal::DeviceBase* node, hal::DeviceSet& collected)
{
    if (node == nullptr) {
        VELA_THROW(InvalidNullDeviceNodeException);
    }
    collected.insert(Mutable(node));
    for (hal::DeviceBase* child : node->GetChildren()) {
        if (dynamic_cast<hal::FlashDeviceBase*>(child) != nullptr) {
            Collect(child, collected);
        }
    }
}

void FlashableFinder::Test(FilterInterface* filter, const hal::DeviceBase* node, hal::DeviceSet& passed,
                           hal::DeviceSet& refused) const
{
    if (Passes(filter, node)) {
        passed.insert(Mutable(node));
        filter->acceptedDevices.insert(Mutable(node));
    } else {
        refused.insert(Mutable(node));
        filter->rejectedDevices.insert(Mutable(node));
    }
}

void FlashableFinder::Walk(FilterInterface* filter, const hal::DeviceBase* node, hal::DeviceSet& passed,
                           hal::DeviceSet& refused) const
{
    Test(filter, node, passed, refused);
    if (ShouldDescend(filter, node)) {
        for (hal::DeviceBase* child : node->GetChildren()) {
            if (dynamic_cast<hal::FlashDeviceBase*>(child) != nullptr) {
                Walk(filter, child, passed, refused);
            }
        }
        return;
    }
    // The cut-off node and every flashable node below it are refused, so no later filter can bring
    // them back into the result.
    hal::DeviceSet below;
    Collect(node, below);
    for (hal::DeviceBase* device : below) {
        filter->rejectedDevices.insert(device);
        refused.insert(device);
    }
}

hal::DeviceSet FlashableFinder::Difference(const hal::DeviceSet& passed, const hal::DeviceSet& refused)
{
    hal::DeviceSet result;
    for (hal::DeviceBase* device : passed) {
        if (refused.count(device) == 0) {
            result.insert(device);
        }
    }
    return result;
}

hal::DeviceSet FlashableFinder::Find(const hal::DeviceBase* root) const
{
    if (root == nullptr) {
        VELA_THROW(InvalidNullDeviceNodeException);
    }
    hal::DeviceSet passed;
    hal::DeviceSet refused;
    if (filters.empty()) {
        // Collect adds the root itself even when it is not a FlashDeviceBase.
        Collect(root, passed);
        return passed;
    }
    for (FilterInterface* filter : filters) {
        Walk(filter, root, passed, refused);
    }
    return Difference(passed, refused);
}

hal::DeviceSet FlashableFinder::Find(const hal::DeviceSet& devices) const
{
    if (filters.empty()) {
        return devices;
    }
    hal::DeviceSet passed;
    hal::DeviceSet refused;
    // Each device is tested by every filter without descending into its children.
    for (hal::DeviceBase* device : devices) {
        for (FilterInterface* filter : filters) {
            Test(filter, device, passed, refused);
        }
    }
    return Difference(passed, refused);
}
