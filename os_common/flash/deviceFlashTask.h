// A flash task whose devices are all of one node kind: the per-device flash
// checks the node and hands it on typed.
#pragma once

#include "os_common/flash/flashTask.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/flashDevice.h"

#include <string>

namespace VelaComponent {

template <typename Device>
class DeviceFlashTask : public FlashTask {
public:
    using FlashTask::FlashTask;
    ~DeviceFlashTask() override = default;

    void Flash(hal::FlashDeviceBase* device) override
    {
        RequireInterfaces(device, __FILE__, __LINE__);
        if (Device* typed = dynamic_cast<Device*>(device)) {
            FlashDisk(typed);
            return;
        }
        InternalErrorException e(__FILE__, __LINE__);
        e << "Device " << device->GetDescription() << " of type "
          << static_cast<int>(hal::GetDeviceType(*device)) << " is not a flashable device";
        throw InternalErrorException(e);
    }

    // The typed flash; ends by throwing an outcome.
    virtual void FlashDisk(Device* device) = 0;

protected:
    // The node, its interface, its host and the host's interface must exist.
    static void RequireInterfaces(const hal::DeviceBase* device, const char* file, int line)
    {
        if (device == nullptr || device->GetHwInterface() == nullptr || device->GetHost() == nullptr ||
            device->GetHost()->GetHwInterface() == nullptr) {
            InternalErrorException e(file, line);
            e << "Invalid NULL device node or HW interface\n";
            throw InternalErrorException(e);
        }
    }
};

} // namespace VelaComponent
