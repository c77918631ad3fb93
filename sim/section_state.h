// Runtime state of one description section: loaded from the description
// when a machine is made, changed by the layer while it runs, read by tests.
#pragma once

#include "sim/machine.h"

#include <mutex>
#include <utility>

namespace sim {

template <typename State>
class SectionState {
public:
    void Reset(State state)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        state_ = std::move(state);
    }

    // Runs f on the state of the machine in use (made first when needed).
    template <typename F>
    auto With(F&& f)
    {
        Machine::Current();
        std::lock_guard<std::mutex> guard(mutex_);
        return f(state_);
    }

private:
    std::mutex mutex_;
    State state_{};
};

} // namespace sim
