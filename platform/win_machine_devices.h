// The simulated machine's storage devices behind device paths: when no test
// opener is set, CreateFileW on a device path opens the machine's node for
// that path, and DeviceIoControl on the handle reaches that node.
#pragma once

#include "platform/win_ioctl.h"

namespace platform {

// Opens the machine's node for the request's path, sleeping the open's delay
// on the layer's clock; ERROR_FILE_NOT_FOUND for a path that names no device.
DeviceOpenResult OpenMachineDevice(const DeviceContext& request);

} // namespace platform
