/*
 * Asks the driver behind an open device node to rescan its bus, sending no buffers. The send is
 * traced whether or not it succeeded, and a closed node returns false without a send.
 */
#include "platform/windows.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

bool SendRescanBus(uint32_t* /*lastError*/, DeviceNode& node)
{
    if (!node.IsOpen())
        return false;
    uint32_t returned = 0;
    uint32_t error = 0;
    const bool ok = sendNodeIoControl(node, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, 0, returned, error);
    Common::Trace().printf(Common::TRACE_BUS_RESCAN, "Sent IOCTL_SCSI_RESCAN_BUS to controller");
    return ok;
}

} // namespace SysMod
} // namespace Core
