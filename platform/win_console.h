// The console of the process. There is no console window on this platform:
// the calls succeed and change nothing, so that code opening a console for
// its output keeps working.
#pragma once

#include "platform/win_types.h"

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

typedef struct _COORD {
    SHORT X;
    SHORT Y;
} COORD, *PCOORD;

typedef struct _SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

static_assert(sizeof(COORD) == 4);
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22);

BOOL AllocConsole();
BOOL FreeConsole();
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL SetConsoleScreenBufferSize(HANDLE console, COORD size);
BOOL SetConsoleTitleW(LPCWSTR title);
// Reports every character as written; nothing is shown.
BOOL WriteConsoleW(HANDLE console, const VOID* buffer, DWORD count, LPDWORD written, LPVOID reserved);

// C runtime: a C file descriptor for an operating-system handle. The
// console's handles have none here: -1.
int _open_osfhandle(INT_PTR osHandle, int flags);

#include <cstdio>
// C runtime descriptor calls under their Windows names.
int _dup2(int from, int to);
int _close(int fd);
int _fileno(FILE* stream);
