#include "os_dep_windows/signal/interruptFlag.h"

#include "platform/windows.h"

namespace VelaComponent {

std::atomic<uint8_t> interruptedFlag{0};

const char kInterruptNotice[80] = "\nInterrupt detected, please wait while any active flash operations complete...\n";

void OnInterrupt(int)
{
    interruptedFlag.store(1);
    // Nothing to do when the write fails: this runs in signal context.
    (void)_write(2, kInterruptNotice, sizeof(kInterruptNotice));
}

} // namespace VelaComponent
