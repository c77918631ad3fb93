// CSMI transport of a library device: sends a CSMI request record, whose
// first byte is the pause flag, to the host bus adapter.
#pragma once

namespace Interface {
namespace SysMod {
namespace Command {
struct CSMIRequest;
} // namespace Command
} // namespace SysMod
} // namespace Interface

class CSMIDevice {
public:
    // Sends the request; false when it was not delivered or failed.
    virtual bool send(Interface::SysMod::Command::CSMIRequest& request) = 0;
    virtual ~CSMIDevice() = default;
};
