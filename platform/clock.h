// The one clock behind Sleep, the performance counter and the time of day.
// Real by default; tests install a virtual clock that advances at once on
// every sleep and records it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>
#include <atomic>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary origin, in nanoseconds.
    virtual uint64_t MonotonicNanoseconds() = 0;
    // Wall-clock time since 1970-01-01 00:00 UTC, in nanoseconds.
    virtual int64_t WallNanoseconds() = 0;
    // Blocks (or pretends to) for the given number of milliseconds.
    virtual void SleepMilliseconds(uint32_t ms) = 0;
    // The same sleep, cut short once `stop` holds (it is looked at first,
    // and again whenever WakeSleepers is called); false when cut short.
    virtual bool SleepUnless(uint32_t ms, const std::function<bool()>& stop);
    // True when time does not pass on its own.
    virtual bool IsVirtual() const { return false; }
};

class RealClock : public Clock {
public:
    uint64_t MonotonicNanoseconds() override;
    int64_t WallNanoseconds() override;
    void SleepMilliseconds(uint32_t ms) override;
    bool SleepUnless(uint32_t ms, const std::function<bool()>& stop) override;
};

// Makes every sleep cut short by its `stop` look at it again.
void WakeSleepers();

class VirtualClock : public Clock {
public:
    // Starts at the given wall time (default 2026-01-01 00:00:00 UTC).
    explicit VirtualClock(int64_t wallStartSeconds = 1767225600);
    uint64_t MonotonicNanoseconds() override;
    int64_t WallNanoseconds() override;
    void SleepMilliseconds(uint32_t ms) override;
    bool IsVirtual() const override { return true; }

    void Advance(uint64_t nanoseconds);
    void SetWallSeconds(int64_t seconds);
    // Every sleep in the order it happened.
    std::vector<uint32_t> Sleeps() const;
    void ClearSleeps();

private:
    std::atomic<uint64_t> monotonic_;
    std::atomic<int64_t> wallOffset_;
    mutable std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
};

// The virtual clock of a whole process whose threads are not driven by a
// test, such as a host process running the component. A sleep on a thread
// the layer did not start (the one that supervises the layer's threads)
// while layer threads run drives the clock: it lasts, in real time, until
// one of them ends or the time is up, and meanwhile, whenever every running
// layer thread waits on the clock, time jumps to the earliest of their
// wake-ups. A layer thread's sleep (or a device's delay) so passes while
// the supervisor watches, as it would in real time: a supervisor never
// judges its threads on time that passed only on its clock, and sees a
// thread that waits too long while it still waits. With no supervisor
// sleeping, a layer thread's sleep passes at once (after a short real-time
// look for one), as does the sleep of a thread that is alone.
// Its sleeps are not recorded.
class ProcessVirtualClock : public VirtualClock {
public:
    void SleepMilliseconds(uint32_t ms) override;
    bool SleepUnless(uint32_t ms, const std::function<bool()>& stop) override;
};

// The layer counts its threads from their creation to their end, and marks
// each of them on its own thread.
void LayerThreadBegins();
void LayerThreadEnds();
void MarkLayerThread();

// The environment variable that gives a process the virtual process clock
// from its start ("virtual"); anything else keeps the real clock.
inline constexpr const char* kClockVariable = "VELA_SIM_CLOCK";

// The clock in use. InstallClock(nullptr) goes back to the real clock; the
// caller keeps ownership of what it installs.
Clock& CurrentClock();
void InstallClock(Clock* clock);
// Installs the process's own virtual clock (the one the environment variable
// selects) for the rest of the process.
void UseProcessVirtualClock();

// Installs a virtual clock for the lifetime of the object.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(int64_t wallStartSeconds = 1767225600);
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& clock() { return clock_; }

private:
    VirtualClock clock_;
};

} // namespace platform
