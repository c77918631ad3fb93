// A rule that decides whether a device may be flashed. The finder records in
// each filter which devices it refused and which it accepted, so that the
// installer can print the filter's sentence above the devices it refused.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/hal/deviceBase.h"

#include <string>

class FlashableFinder;

class FilterInterface : public PrintableInterface {
public:
    FilterInterface() = default;
    ~FilterInterface() override = default;

    // The rule in one sentence.
    virtual std::string GetDescription() const = 0;
    std::string ToString() const override { return GetDescription(); }

    // True when the filter refuses the device.
    virtual bool IsRejected(const hal::DeviceBase* device)
    {
        bool statusCause = false;
        return IsRejected(device, statusCause);
    }
    // The same answer; statusCause is set to true when the refusal stems from
    // the state of the device or of its ancestors (the finder then refuses
    // everything below it too). A filter that never sets it leaves it alone.
    virtual bool IsRejected(const hal::DeviceBase* device, bool& statusCause) = 0;

    hal::DeviceSet GetRejectedDevices() const { return rejectedDevices; }
    hal::DeviceSet GetAcceptedDevices() const { return acceptedDevices; }

protected:
    friend class FlashableFinder;

    hal::DeviceSet rejectedDevices;
    hal::DeviceSet acceptedDevices;
};
