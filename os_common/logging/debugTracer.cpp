/*
 * Keeps one process-wide state: an atomic enabled flag read without the lock, and a recursive
 * mutex guarding the collector and the sink. Print adds a missing line end and forwards the text
 * to operator<<. While disabled, operator<< does nothing; otherwise it appends to the collector,
 * writes to standard error, then hands the text to the sink. The mutex must be recursive because
 * Print holds it while operator<< takes it again.
 */
#include "os_common/logging/debugTracer.h"
#include "os_common/threads/synchronization.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

typedef CommonRecursiveMutex<CommonMutex, CommonConditionVariable> TracerMutex;

struct TracerState {
    TracerMutex mutex;
    std::atomic<bool> enabled{false};
    std::ostringstream collector;
    PrintInterface* sink = nullptr;
};

TracerState& State()
{
    // A function-local static is constructed on first use, whatever order other files' static
    // objects are initialised in.
    static TracerState state;
    return state;
}

// Built during static initialisation.
TracerState& g_tracerState = State();

} // namespace

PrintInterface* DebugTracer::SetSink(PrintInterface* sink)
{
    TracerState& state = State();
    PrintInterface* previous = nullptr;
    VELA_SYNCHRONIZED(&state.mutex)
    {
        // The swap happens under the lock, so a concurrent trace sees either the old sink or the
        // new one.
        previous = state.sink;
        state.sink = sink;
    }
    return previous;
}

void DebugTracer::SetEnabled(bool on)
{
    State().enabled.store(on);
}

bool DebugTracer::IsEnabled()
{
    return State().enabled.load();
}

std::string DebugTracer::Collected()
{
    TracerState& state = State();
    std::string text;
    VELA_SYNCHRONIZED(&state.mutex)
    {
        text = state.collector.str();
    }
    return text;
}

int32_t DebugTracer::Print(const char* text)
{
    int32_t traced = 0;
    VELA_SYNCHRONIZED_NOTHROW(&State().mutex)
    {
        if (text == nullptr) {
            return 0;
        }
        std::string line = text;
        // Example: "abc" is traced as "abc\n" and returns 4, and an empty string becomes "\n" and
        // returns 1. The length is returned even when tracing is off and nothing is written.
        if (line.empty() || line.back() != '\n') {
            line += '\n';
        }
        *this << line;
        traced = static_cast<int32_t>(line.size());
    }
    return traced;
}

DebugTracer& DebugTracer::operator<<(const char* text)
{
    if (text != nullptr) {
        *this << std::string(text);
    }
    return *this;
}

DebugTracer& DebugTracer::operator<<(const std::string& text)
{
    TracerState& state = State();
    if (!state.enabled.load()) {
        return *this;
    }
    try {
        VELA_SYNCHRONIZED(&state.mutex)
        {
            state.collector << text;
            state.collector.flush();
            std::cerr << text;
            if (state.sink != nullptr) {
                state.sink->Print(text.data(), static_cast<int32_t>(text.size()));
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Warning: Exception thrown in debugger: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Warning: Exception thrown in debugger\n");
        throw;
    }
    return *this;
}
