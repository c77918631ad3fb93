// How the layer's threads are stopped: TerminateThread asks, and the thread
// stops at its next sleep, wait or device call by unwinding its stack.
#pragma once

#include "platform/win_types.h"

#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif

namespace platform {

// True when the calling thread was asked to end.
bool TerminationRequested();
// Sleeps on the layer's clock; cut short (false) when the calling thread is
// asked to end.
bool SleepUnlessTerminated(DWORD milliseconds);

} // namespace platform
