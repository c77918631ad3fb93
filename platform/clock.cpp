#include "platform/clock.h"
#include "platform/everlasting.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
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

bool Clock::SleepUnless(uint32_t ms, const std::function<bool()>& stop)
{
    if (stop && stop()) {
        return false;
    }
    SleepMilliseconds(ms);
    return true;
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

// Threads may still end, and sleep, while the process exits or the library
// unloads: what they use here is everlasting.

// The layer's threads still running, and who waits on the process clock.
struct LayerThreads {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    uint64_t ended = 0;
    int drivers = 0;                  // other threads sleeping on the clock
    uint64_t advances = 0;            // jumps the drivers made
    std::multiset<uint64_t> wakeUps;  // of layer threads waiting on the clock
};

// Real sleeps cut short by a stop condition.
struct Sleepers {
    std::mutex mutex;
    std::condition_variable changed;
};

LayerThreads& Threads()
{
    return Everlasting<LayerThreads>();
}

Sleepers& RealSleepers()
{
    return Everlasting<Sleepers>();
}

// How long, in real time, a layer thread's sleep on the process clock looks
// for a supervisor to drive it before it passes at once.
constexpr auto kDriverLookMs = std::chrono::milliseconds(250);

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

bool RealClock::SleepUnless(uint32_t ms, const std::function<bool()>& stop)
{
    Sleepers& sleepers = RealSleepers();
    std::unique_lock<std::mutex> lock(sleepers.mutex);
    const bool stopped = sleepers.changed.wait_for(lock, std::chrono::milliseconds(ms),
                                                   [&] { return stop && stop(); });
    return !stopped;
}

void WakeSleepers()
{
    {
        Sleepers& sleepers = RealSleepers();
        std::lock_guard<std::mutex> guard(sleepers.mutex);
        sleepers.changed.notify_all();
    }
    LayerThreads& threads = Threads();
    std::lock_guard<std::mutex> guard(threads.mutex);
    threads.changed.notify_all();
}

void ProcessVirtualClock::SleepMilliseconds(uint32_t ms)
{
    SleepUnless(ms, nullptr);
}

bool ProcessVirtualClock::SleepUnless(uint32_t ms, const std::function<bool()>& stop)
{
    const auto stopped = [&] { return stop && stop(); };
    const uint64_t length = static_cast<uint64_t>(ms) * 1000000ull;
    LayerThreads& threads = Threads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    if (stopped()) {
        return false;
    }
    if (!t_layerThread) {
        // Drives the clock: jumps to the layer threads' wake-ups while all
        // of them wait, until its own end, the real time is up, or one of
        // them ends. Not recorded: nothing reads the sleeps of a process.
        const uint64_t end = MonotonicNanoseconds() + length;
        const uint64_t ended = threads.ended;
        const auto realEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ++threads.drivers;
        threads.changed.notify_all();
        for (;;) {
            const bool allWait = !threads.wakeUps.empty() && static_cast<int>(threads.wakeUps.size()) >= threads.running;
            if (threads.running <= 0 || threads.ended != ended || MonotonicNanoseconds() >= end) {
                break;
            }
            if (allWait) {
                const uint64_t next = std::min(*threads.wakeUps.begin(), end);
                const uint64_t now = MonotonicNanoseconds();
                if (next > now) {
                    Advance(next - now);
                }
                ++threads.advances;
                threads.changed.notify_all();
                // Let the woken thread run before looking again.
                threads.changed.wait_until(lock, realEnd, [&] {
                    return threads.wakeUps.empty() || *threads.wakeUps.begin() > MonotonicNanoseconds() ||
                           threads.running <= 0 || threads.ended != ended;
                });
                continue;
            }
            if (threads.changed.wait_until(lock, realEnd) == std::cv_status::timeout) {
                break;
            }
        }
        const uint64_t now = MonotonicNanoseconds();
        if (end > now) {
            Advance(end - now);
        }
        ++threads.advances;
        --threads.drivers;
        threads.changed.notify_all();
        lock.unlock();
        std::this_thread::yield();
        return true;
    }
    // A layer thread: its sleep passes as a supervisor drives the clock.
    const uint64_t wakeUp = MonotonicNanoseconds() + length;
    const auto entry = threads.wakeUps.insert(wakeUp);
    threads.changed.notify_all();
    bool completed = true;
    for (;;) {
        if (stopped()) {
            completed = false;
            break;
        }
        const uint64_t now = MonotonicNanoseconds();
        if (now >= wakeUp) {
            break;
        }
        const uint64_t advances = threads.advances;
        const bool moved = threads.changed.wait_for(lock, kDriverLookMs, [&] {
            return threads.advances != advances || stopped() || MonotonicNanoseconds() >= wakeUp;
        });
        if (!moved && threads.drivers == 0) {
            // Nobody drives the clock: the rest passes at once.
            const uint64_t later = MonotonicNanoseconds();
            if (wakeUp > later) {
                Advance(wakeUp - later);
            }
            break;
        }
    }
    threads.wakeUps.erase(entry);
    threads.changed.notify_all();
    lock.unlock();
    std::this_thread::yield();
    return completed;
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
