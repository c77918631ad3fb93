// The layer's Windows interface: include this, not the area headers.
#pragma once

#ifdef _WIN32
// The Windows build: the system's own headers.
#include "platform/win_native.h"
#else
#include "platform/win_types.h"
#include "platform/win_error.h"
#include "platform/win_kernel.h"
#include "platform/win_dll.h"
#include "platform/win_lowio.h"
#include "platform/win_codepage.h"
#include "platform/win_env.h"
#include "platform/win_file.h"
#include "platform/win_ioctl.h"
#include "platform/win_disk_ioctl.h"
#include "platform/win_volume.h"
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
#include "platform/win_movefile.h"
#include "platform/win_filetime.h"
#include "platform/win_fullpath.h"
#include "platform/win_version.h"
#include "platform/win_osversion.h"
#include "platform/win_service.h"
#include "platform/win_shell.h"
#include "platform/win_wmi.h"
#include "platform/win_setupinstall.h"
#include "platform/win_cfgmgr.h"
#include "platform/win_wsprintf.h"
#endif
// platform/win_signal.h is included on its own where signal() is called: it
// maps signal() by a macro, which must not reach every translation unit.
