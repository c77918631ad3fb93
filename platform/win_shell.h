// Opening a file through the shell: the simulated machine records the
// request (sim/shell_requests.h) and starts nothing.
#pragma once

#include "platform/win_types.h"

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3

// Answers a value above 32 when the file (taken relative to the folder when
// it names no drive or root) exists, SE_ERR_FNF when it does not and
// SE_ERR_PNF when the folder does not exist.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show);
