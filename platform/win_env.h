// The process environment as Windows keeps it: one table, names compared
// without case. On first use it is filled from the machine's "environment"
// section, then from the host process's own environment for names the
// machine does not set. The C runtime calls below work on the same table.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <cstddef>

typedef int errno_t;

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value deletes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
// Replaces each %NAME% of a set variable by its value; others stay as they
// are. Returns the size needed in characters, the NUL included.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);

// C runtime: "name=value" sets, "name=" deletes; 0 or -1.
int _putenv(const char* assignment);
errno_t _putenv_s(const char* name, const char* value);
// *required = length + 1 of the value, 0 when the variable is not set; the
// value is copied when it fits (ERANGE otherwise).
errno_t getenv_s(std::size_t* required, char* buffer, std::size_t size, const char* name);

namespace platform {

// Forgets every change: the next use starts again from the machine.
void ResetEnvironment();

} // namespace platform
