// The component library's entry routine and its three exports.
#pragma once

#include "platform/windows.h"

#define VELA_EXPORT extern "C" __attribute__((visibility("default")))

// Process attach splits the command line and initialises the component;
// process detach finishes a run that was never installed and destroys the
// component, then the hardware interface.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Writes 100 into version; returns 1.
VELA_EXPORT BOOL GetInterfaceVersion(INT* version);
// The framework's property answers (ids 1 to 8); 0 on failure.
VELA_EXPORT BOOL GetProperty(UINT id, LPVOID out, UINT size, LPVOID extra);
// Runs the installer and copies the summary into text (capacity units and a
// terminator after them); the host exit status (0 fatal error, 1 updated,
// 2 reboot required, 3 not attempted).
VELA_EXPORT INT Install(UINT reserved, ULONG_PTR context, LPWSTR text, UINT capacity, LPCWSTR language);
