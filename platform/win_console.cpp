/*
 * Gives code a console on a platform without one. Three ConsoleObject handles, created on first
 * use and never freed, stand for standard input, output and error. Most calls succeed without
 * effect, and the only state kept is each object's screen-buffer size. The C runtime descriptor
 * calls forward to their POSIX equivalents.
 */
#include "platform/win_console.h"
#include "platform/handle_object.h"
#include "platform/win_error.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The three standard handles of the console; they live for the process.
class ConsoleObject : public platform::HandleObject {
public:
    // Defaults to 80 columns by 300 rows. Only SetConsoleScreenBufferSize changes it.
    COORD size{80, 300};
};

ConsoleObject* Console(DWORD which)
{
    // These are function-local statics, so each object is created once, on the first call, and is
    // never deleted.
    static ConsoleObject* input = new ConsoleObject;
    static ConsoleObject* output = new ConsoleObject;
    static ConsoleObject* error = new ConsoleObject;
    switch (which) {
    case STD_INPUT_HANDLE: return input;
    case STD_OUTPUT_HANDLE: return output;
    case STD_ERROR_HANDLE: return error;
    default: return nullptr;
    }
}

} // namespace

BOOL AllocConsole()
{
    return TRUE;
}

BOOL FreeConsole()
{
    return TRUE;
}

HANDLE GetStdHandle(DWORD which)
{
    ConsoleObject* console = Console(which);
    if (console == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    // Every handle handed out holds a reference, so CloseHandle on it is safe.
    console->AddRef();
    return static_cast<platform::HandleObject*>(console);
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    auto* object = platform::ObjectAs<ConsoleObject>(console);
    if (object == nullptr || info == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *info = {};
    info->dwSize = object->size;
    // The window is always reported as 25 rows, whatever the buffer height. With the default size
    // that is Left 0 to Right 79, Top 0 to Bottom 24.
    info->srWindow = {0, 0, static_cast<SHORT>(object->size.X - 1), 24};
    info->dwMaximumWindowSize = {object->size.X, 25};
    info->wAttributes = 7;
    return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE console, COORD size)
{
    auto* object = platform::ObjectAs<ConsoleObject>(console);
    // A zero or negative dimension is refused. The error code tells a bad handle apart from a bad
    // size.
    if (object == nullptr || size.X <= 0 || size.Y <= 0) {
        SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->size = size;
    return TRUE;
}

BOOL SetConsoleTitleW(LPCWSTR)
{
    return TRUE;
}

BOOL WriteConsoleW(HANDLE console, const VOID*, DWORD count, LPDWORD written, LPVOID)
{
    if (platform::ObjectAs<ConsoleObject>(console) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The whole count is reported as written, though the buffer is never read.
    if (written != nullptr) {
        *written = count;
    }
    return TRUE;
}

int _open_osfhandle(INT_PTR, int)
{
    // No handle has a descriptor here, so this always fails with EBADF.
    errno = EBADF;
    return -1;
}

int _dup2(int from, int to)
{
    // POSIX dup2 returns the new descriptor on success. It is mapped to 0, and any failure to -1.
    return dup2(from, to) < 0 ? -1 : 0;
}

int _close(int fd)
{
    return close(fd);
}

int _fileno(FILE* stream)
{
    return fileno(stream);
}
