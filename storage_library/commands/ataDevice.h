// ATA transport of a library device: how its ATA commands reach the
// operating system.
#pragma once

class ATACommand;

class ATADevice {
public:
    // Sends the command; false when it was not delivered or failed.
    virtual bool send(ATACommand& command) = 0;
    virtual ~ATADevice() = default;
};
