// Everything the application locks with.
#pragma once

#include "os_common/threads/commonLock.h"
#include "os_common/threads/commonRecursiveMutex.h"
#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronizableInterface.h"
#include "os_dep_windows/synchronization/commonConditionVariable.h"
#include "os_dep_windows/synchronization/commonMutex.h"
