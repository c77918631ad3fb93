/*
 * Passes each call straight to the host's write, turning any negative result into -1.
 */
#include "platform/win_lowio.h"

#include <unistd.h>

int _write(int fd, const void* buffer, unsigned int count)
{
    const ssize_t written = ::write(fd, buffer, count);
    return written < 0 ? -1 : static_cast<int>(written);
}
