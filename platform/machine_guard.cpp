/*
 * Prints each distinct failure reason once, under a mutex. A null reason counts as empty, and any
 * exception raised inside is swallowed.
 */
#include "platform/machine_guard.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace platform {

void ReportMachineFailure(const char* what) noexcept
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    try {
        std::lock_guard<std::mutex> guard(mutex);
        if (reported.insert(what != nullptr ? what : "").second) {
            std::fprintf(stderr, "layer: the simulated machine cannot answer: %s\n", what != nullptr ? what : "");
        }
    } catch (...) {
    }
}

} // namespace platform
