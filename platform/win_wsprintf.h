// wsprintfA: formatted text into a buffer of at most 1024 characters (the
// documented limit), terminator included.
#pragma once

#include "platform/win_types.h"

int wsprintfA(LPSTR buffer, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
