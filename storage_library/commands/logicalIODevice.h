// Logical-drive I/O transport of a library device: reads and writes blocks
// of a logical drive.
#pragma once

namespace Interface {
namespace SysMod {
namespace Command {
struct LogicalIORequest;
} // namespace Command
} // namespace SysMod
} // namespace Interface

class LogicalIODevice {
public:
    // Sends the request; true when it was sent and its low-level status is 0.
    virtual bool send(Interface::SysMod::Command::LogicalIORequest& request) = 0;
    virtual ~LogicalIODevice() = default;
};
