#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ctime>
#include <thread>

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

// Built in static storage on first use and never destroyed: threads may
// still end, and sleep, while the process exits or the library unloads.
template <typename T>
T& Everlasting()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T;
    return *object;
}

// The layer's threads still running.
struct LayerThreads {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    uint64_t ended = 0;
};

LayerThreads& Threads()
{
    return Everlasting<LayerThreads>();
}

thread_local bool t_layerThread = false;

ProcessVirtualClock& ProcessClock()
{
    return Everlasting<ProcessVirtualClock>();
}

RealClock g_realClock;
// Null until first use, when the environment chooses.
std::atomic<Clock*> g_clock{nullptr};

Clock* InitialClock()
{
    const char* chosen = std::getenv(kClockVariable);
    if (chosen != nullptr && std::strcmp(chosen, "virtual") == 0) {
        return &ProcessClock();
    }
    return &g_realClock;
}

} // namespace

void MarkLayerThread()
{
    t_layerThread = true;
}

void LayerThreadBegins()
{
    LayerThreads& threads = Threads();
    std::lock_guard<std::mutex> guard(threads.mutex);
    ++threads.running;
}

void LayerThreadEnds()
{
    LayerThreads& threads = Threads();
    std::lock_guard<std::mutex> guard(threads.mutex);
    --threads.running;
    ++threads.ended;
    threads.changed.notify_all();
}

void ProcessVirtualClock::SleepMilliseconds(uint32_t ms)
{
    if (!t_layerThread) {
        LayerThreads& threads = Threads();
        std::unique_lock<std::mutex> lock(threads.mutex);
        const uint64_t ended = threads.ended;
        threads.changed.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return threads.running <= 0 || threads.ended != ended; });
    }
    // Not recorded: nothing reads the sleeps of a whole process.
    Advance(static_cast<uint64_t>(ms) * 1000000ull);
    std::this_thread::yield();
}

Clock& CurrentClock()
{
    Clock* clock = g_clock.load();
    if (clock == nullptr) {
        Clock* initial = InitialClock();
        g_clock.compare_exchange_strong(clock, initial);
        clock = g_clock.load();
    }
    return *clock;
}

void InstallClock(Clock* clock)
{
    g_clock.store(clock != nullptr ? clock : &g_realClock);
}

void UseProcessVirtualClock()
{
    InstallClock(&ProcessClock());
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
