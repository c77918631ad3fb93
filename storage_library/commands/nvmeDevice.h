// NVMe transport of a library device: how its NVMe commands reach the
// operating system.
#pragma once

class NVMECommand;

class NVMEDevice {
public:
    // Sends the command; false when it was not delivered or failed.
    virtual bool send(NVMECommand& command) = 0;
    virtual ~NVMEDevice() = default;
};
