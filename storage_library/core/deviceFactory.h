// The process-wide root of the device tree.
#pragma once

#include "storage_library/core/deviceSubscriber.h"

namespace Core {

class DeviceFactory {
public:
    // The root; created and refreshed once by the first call.
    virtual DevicePtr getRoot();
    virtual ~DeviceFactory() = default;
    // Releases the root, so that the next getRoot makes a new one (tests).
    static void releaseRoot();

private:
    static DevicePtr& root();
};

} // namespace Core
