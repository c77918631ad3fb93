// The process: its command line, local memory blocks and module names.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <string>
#include <vector>

typedef HANDLE HLOCAL;

#ifndef LMEM_FIXED
#define LMEM_FIXED 0x0000
#endif
#ifndef LMEM_ZEROINIT
#define LMEM_ZEROINIT 0x0040
#endif
#ifndef LPTR
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#endif

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success (as Windows); the block given back on failure.
HLOCAL LocalFree(HLOCAL memory);

// The process heap: blocks from HeapAlloc go back through HeapFree on the
// same heap. HeapAlloc gives null with ERROR_NOT_ENOUGH_MEMORY on failure.
#ifndef HEAP_ZERO_MEMORY
#define HEAP_ZERO_MEMORY 0x00000008
#endif
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// The hosting process's command line: its arguments quoted the Windows way
// (the program name in quotes when it holds a blank, the other arguments
// quoted and escaped so that CommandLineToArgvW gives them back).
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();

// Splits a command line with the Windows rules:
// - the first argument is the program name: up to the next blank or tab,
//   or, when it starts with a quote, up to the next quote (backslashes are
//   plain characters in it);
// - the others are separated by blanks and tabs outside quotes;
// - 2n backslashes before a quote give n backslashes and the quote opens or
//   closes a quoted part; 2n+1 backslashes before a quote give n
//   backslashes and a literal quote; backslashes before anything else are
//   kept as they are;
// - inside a quoted part, two quotes in a row give one literal quote and
//   the part goes on.
// An empty command line gives the program's path alone. The result is one
// block for LocalFree; null (ERROR_INVALID_PARAMETER) without argc.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argc);

// Module handles are base addresses. Null names the host program.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module);
// The host program is the machine's "os"."programPath"; a shared object is
// its host path in Windows form (on the system drive inside the sandbox).
// A name cut to fit returns size and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

namespace platform {

// The Windows quoting of one argument (not the program name).
std::u16string QuoteArgument(const std::u16string& argument);
// The command line of a program name and its arguments.
std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments);
// Replaces what GetCommandLineW returns (tests); an empty text goes back to
// the hosting process's own command line.
void SetCommandLine(const std::u16string& commandLine);

} // namespace platform
