// The C runtime's signal(), as the Windows runtime behaves for SIGINT: the
// handler is reset to the default action just before it is called, so a
// second interrupt takes the default action unless the handler is installed
// again. Only SIGINT can be set; other signals fail with EINVAL.
#pragma once

#include <cerrno>
#include <csignal>

// The handler type as the Windows runtime names it.
typedef void (*_crt_signal_t)(int);

#ifndef _WIN32

namespace platform {
_crt_signal_t CrtSignal(int number, _crt_signal_t handler);
} // namespace platform

// Calls in the code read as on Windows: signal(SIGINT, handler).
#define signal(number, handler) ::platform::CrtSignal((number), (handler))
#endif
