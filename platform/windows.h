// The layer's Windows interface: include this, not the area headers.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"
#include "platform/win_kernel.h"
#include "platform/win_codepage.h"
#include "platform/win_env.h"
#include "platform/win_file.h"
#include "platform/win_process.h"
#include "platform/win_socket.h"
#include "platform/win_sysinfo.h"
#include "platform/win_time.h"
