// The flash tasks' interrupt state: a process-wide flag that the interrupt
// callback raises and the flash worker reads before each device.
#pragma once

#include <atomic>
#include <cstdint>

namespace VelaComponent {

// 0 no interrupt, 1 an interrupt arrived. Lock-free, so the signal
// handler may set it.
extern std::atomic<uint8_t> interruptedFlag;
static_assert(std::atomic<uint8_t>::is_always_lock_free);

inline bool IsInterrupted()
{
    return interruptedFlag.load() != 0;
}

inline void ClearInterrupted()
{
    interruptedFlag.store(0);
}

// The interrupt callback (a plain signal handler): raises the flag and
// writes the notice to the standard error stream in one unbuffered write.
// Installs nothing and raises nothing.
void OnInterrupt(int signalNumber);

// The notice, with its terminating NUL: 80 bytes written.
extern const char kInterruptNotice[80];

} // namespace VelaComponent
