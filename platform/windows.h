// The layer's Windows interface: include this, not the area headers.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"
#include "platform/win_kernel.h"
#include "platform/win_dll.h"
#include "platform/win_lowio.h"
#include "platform/win_codepage.h"
#include "platform/win_env.h"
#include "platform/win_file.h"
#include "platform/win_ioctl.h"
#include "platform/win_process.h"
#include "platform/win_socket.h"
#include "platform/win_sysinfo.h"
#include "platform/win_time.h"
#include "platform/win_wide.h"
#include "platform/win_console.h"
#include "platform/win_locale.h"
#include "platform/win_registry.h"
#include "platform/win_setupapi.h"
#include "platform/win_filecopy.h"
// platform/win_signal.h is included on its own where signal() is called: it
// maps signal() by a macro, which must not reach every translation unit.
