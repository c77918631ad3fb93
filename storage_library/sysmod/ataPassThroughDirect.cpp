/*
 * Sends one ATA command with IOCTL_ATA_PASS_THROUGH_DIRECT, passing the caller's data buffer by
 * pointer rather than copying it into the request. It hands back the driver's last error and the
 * task file the driver returns.
 */
#include <algorithm>
#include <cstring>

#include "platform/windows.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

bool ATAPassThroughDirect(uint32_t* lastError, DeviceNode& node, uint32_t direction,
                          const unsigned char previousTaskFile[8], const unsigned char currentTaskFile[8], void* data,
                          uint32_t dataLength, uint32_t timeout, unsigned char* taskFileOut, uint32_t taskFileLength)
{
    // On a closed node, the node's own error is passed back and no request is sent.
    if (!node.IsOpen()) {
        if (lastError)
            *lastError = node.lastError();
        return false;
    }
    if (dataLength != 0 && data == nullptr)
        return false;
    ATA_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof(request);
    USHORT flags = ATA_FLAGS_DRDY_REQUIRED;
    // Direction 0 reads and the out directions write. Any other direction sets no data flag.
    if (direction == 0)
        flags |= ATA_FLAGS_DATA_IN;
    else if (isDataOut(direction))
        flags |= ATA_FLAGS_DATA_OUT;
    // The 48-bit flag is always set, so the previous task file is sent as the high-order
    // registers.
    request.AtaFlags = flags | ATA_FLAGS_48BIT_COMMAND;
    request.DataTransferLength = dataLength;
    request.DataBuffer = data;
    // A time-out of 0 becomes 1 second.
    request.TimeOutValue = timeout == 0 ? 1 : timeout;
    std::memcpy(request.PreviousTaskFile, previousTaskFile, sizeof(request.PreviousTaskFile));
    std::memcpy(request.CurrentTaskFile, currentTaskFile, sizeof(request.CurrentTaskFile));

    uint32_t returned = 0;
    uint32_t error = 0;
    const bool ok =
        sendNodeIoControl(node, IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof(request), sizeof(request), returned, error);
    if (lastError)
        *lastError = error;
    // On return, CurrentTaskFile holds the device's output registers. Up to 8 bytes are copied
    // whether or not the call succeeded.
    if (taskFileOut && taskFileLength != 0)
        std::memcpy(taskFileOut, request.CurrentTaskFile, std::min<uint32_t>(taskFileLength, 8));
    return ok;
}

} // namespace SysMod
} // namespace Core
