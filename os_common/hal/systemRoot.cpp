#include "os_common/hal/systemRoot.h"

namespace hal {

SystemRoot::SystemRoot() : root(std::string(), nullptr)
{
}

SystemRoot::~SystemRoot()
{
    root.DeleteTree();
}

void SystemRoot::BuildDeviceTree(StorageApiInterface* hwInterface)
{
    DeviceTreeBuilder<FlashDevice> builder(hwInterface, retired);
    builder.Build(root);
}

} // namespace hal
