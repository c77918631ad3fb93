// A wait on a device or its driver (an open, a walk of the configuration
// manager, an I/O control), told to the calling thread's command watch for
// as long as the scope lasts: its beginning with the seconds the wait may
// take, and its end however the scope ends, a worker unwinding out of the
// wait included. The caller's last error passes through the end unchanged.
#pragma once

namespace Core {
namespace SysMod {

class WatchedWait {
public:
    explicit WatchedWait(double seconds);
    // The watch's end of a command is a point where a stopped worker stops;
    // it does not stop there again while it unwinds.
    ~WatchedWait() noexcept(false);
    WatchedWait(const WatchedWait&) = delete;
    WatchedWait& operator=(const WatchedWait&) = delete;
};

} // namespace SysMod
} // namespace Core
