// The device property keys the component reads (DEVPKEY_Device_*): the
// system's headers declare them and its import libraries do not define them,
// so the Windows build defines them here, once for the DLL (<devpkey.h>
// defines what it declares when INITGUID is set).
#include "platform/windows.h"

#include <initguid.h>
#include <devpkey.h>
