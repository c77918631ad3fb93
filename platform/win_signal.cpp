#include "platform/win_signal.h"

#include <cerrno>
#include <signal.h>

namespace platform {

_crt_signal_t CrtSignal(int number, _crt_signal_t handler)
{
    if (number != SIGINT || handler == SIG_ERR) {
        errno = EINVAL;
        return SIG_ERR;
    }
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The runtime resets the handler to the default before calling it.
    action.sa_flags = (handler == SIG_DFL || handler == SIG_IGN) ? 0 : (SA_RESETHAND | SA_RESTART);
    if (sigaction(number, &action, &previous) != 0) {
        return SIG_ERR;
    }
    return previous.sa_handler;
}

} // namespace platform
