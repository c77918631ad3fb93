// The installer's host root: the operating-system description and the root
// node of the device tree (empty id, no hardware interface).
#pragma once

#include "os_common/hal/deviceTreeBuilder.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/operating_system/kernelInfo.h"

namespace hal {

class SystemRoot {
public:
    SystemRoot();
    ~SystemRoot();
    SystemRoot(const SystemRoot&) = delete;
    SystemRoot& operator=(const SystemRoot&) = delete;

    // Builds (or rebuilds) the tree below the root from the interface.
    void BuildDeviceTree(StorageApiInterface* hwInterface);

    KernelInfo& GetKernelInfo() { return kernelInfo; }
    FlashDeviceBase& GetRoot() { return root; }
    const FlashDeviceBase& GetRoot() const { return root; }
    // Nodes of devices that vanished in a rebuild, kept until destruction.
    const RetiredNodes& GetRetiredNodes() const { return retired; }
    // The tree rendered by the root node.
    void PrintTree(std::string& output) const { root.PrintTree(output); }

private:
    KernelInfo kernelInfo;
    FlashDeviceBase root;
    RetiredNodes retired;
};

} // namespace hal
