#include "platform/clock.h"

#include <ctime>
#include <thread>
#include <cerrno>
#include <cstdint>

namespace platform {

uint64_t RealClock::MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

int64_t RealClock::WallNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

void RealClock::SleepMilliseconds(uint32_t ms)
{
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

namespace {
// Nanosecond wall times fit 64 bits up to the year 2262; keep settings inside.
int64_t WallNanosecondsOf(int64_t seconds)
{
    constexpr int64_t limit = INT64_MAX / 1000000000ll - 1;
    seconds = seconds < -limit ? -limit : (seconds > limit ? limit : seconds);
    return seconds * 1000000000ll;
}
} // namespace

VirtualClock::VirtualClock(int64_t wallStartSeconds)
    : monotonic_(1000000000ull), wallOffset_(WallNanosecondsOf(wallStartSeconds) - 1000000000ll)
{
}

uint64_t VirtualClock::MonotonicNanoseconds()
{
    return monotonic_.load();
}

int64_t VirtualClock::WallNanoseconds()
{
    return wallOffset_.load() + static_cast<int64_t>(monotonic_.load());
}

void VirtualClock::SleepMilliseconds(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        sleeps_.push_back(ms);
    }
    Advance(static_cast<uint64_t>(ms) * 1000000ull);
    // Let other threads run, as a real sleep would.
    std::this_thread::yield();
}

void VirtualClock::Advance(uint64_t nanoseconds)
{
    monotonic_.fetch_add(nanoseconds);
}

void VirtualClock::SetWallSeconds(int64_t seconds)
{
    wallOffset_.store(WallNanosecondsOf(seconds) - static_cast<int64_t>(monotonic_.load()));
}

std::vector<uint32_t> VirtualClock::Sleeps() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return sleeps_;
}

void VirtualClock::ClearSleeps()
{
    std::lock_guard<std::mutex> guard(mutex_);
    sleeps_.clear();
}

namespace {
RealClock g_realClock;
std::atomic<Clock*> g_clock{&g_realClock};
} // namespace

Clock& CurrentClock()
{
    return *g_clock.load();
}

void InstallClock(Clock* clock)
{
    g_clock.store(clock != nullptr ? clock : &g_realClock);
}

ScopedVirtualClock::ScopedVirtualClock(int64_t wallStartSeconds) : clock_(wallStartSeconds)
{
    InstallClock(&clock_);
}

ScopedVirtualClock::~ScopedVirtualClock()
{
    InstallClock(nullptr);
}

} // namespace platform
