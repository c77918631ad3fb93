/*
 * Sends one NVMe command through the NVMe miniport pass-through and reports its completion status.
 * SendNVMECommandEx lays out a heap buffer holding the fixed 152-byte pass-through part followed
 * by the data. It fills the miniport header and command fields, copies any outgoing data in, and
 * sends the whole buffer in and out through sendNodeIoControl. It then reads the completion entry
 * and any incoming data back from that same buffer.
 */
#include "storage_library/sysmod/nvmeMiniport.h"

#include <cstring>
#include <vector>

#include "platform/windows.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/nvmeMiniportBuffer.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

// Maps the caller's transfer direction onto the pass-through's direction codes; None and any value
// outside the enum both give NVME_NO_DATA_TX.
uint32_t nvmeDirection(uint32_t direction)
{
    using Interface::SysMod::Command::EnTransferDirection;
    switch (static_cast<EnTransferDirection>(direction)) {
    case EnTransferDirection::In: return NVME_FROM_DEV_TO_HOST;
    case EnTransferDirection::Out: return NVME_FROM_HOST_TO_DEV;
    case EnTransferDirection::InOut: return NVME_BI_DIRECTION;
    case EnTransferDirection::None: break;
    }
    return NVME_NO_DATA_TX;
}

} // namespace

bool SendNVMECommandEx(uint32_t* lastError, DeviceNode& node, uint32_t direction, const unsigned char command[64],
                       uint32_t queueId, void* data, uint32_t dataLength, uint32_t timeout,
                       uint16_t* completionStatus)
{
    uint32_t error = 0;
    if (!node.IsOpen()) {
        if (lastError)
            *lastError = node.lastError();
        return false;
    }
    // Rejects a missing buffer, and any length whose sum with the 152-byte fixed part would
    // overflow; lastError is left untouched on this path.
    if ((dataLength != 0 && data == nullptr) || dataLength > UINT32_MAX - NVME_DATA_OFFSET)
        return false;
    using Ioctl = NVME_PASS_THROUGH_IOCTL;
    // For example, 4096 data bytes give a 4248-byte buffer, and the header's Length is 4248 - 28 =
    // 4220; a zero timeout is sent as 1.
    const uint32_t size = dataLength + static_cast<uint32_t>(NVME_DATA_OFFSET);
    std::vector<unsigned char> storage(size, 0);
    unsigned char* b = storage.data();
    fillMiniportHeader(b, NVME_SIGNATURE, timeout == 0 ? 1 : timeout, NVME_PASS_THROUGH_SRB_IO_CODE,
                       size - static_cast<uint32_t>(sizeof(SRB_IO_CONTROL)));
    std::memcpy(b + offsetof(Ioctl, NVMeCmd), command, 64);
    putField<uint32_t>(b, offsetof(Ioctl, QueueId), queueId);
    putField<uint32_t>(b, offsetof(Ioctl, Direction), nvmeDirection(direction));
    // The driver is told of data to send only for outbound transfers, and is given room for
    // returned data only for inbound ones.
    putField<uint32_t>(b, offsetof(Ioctl, DataBufferLen), isDataOut(direction) ? dataLength : 0);
    putField<uint32_t>(b, offsetof(Ioctl, ReturnBufferLen),
                       isDataIn(direction) ? size : static_cast<uint32_t>(NVME_DATA_OFFSET));
    if (isDataOut(direction) && dataLength != 0)
        std::memcpy(b + NVME_DATA_OFFSET, data, dataLength);

    uint32_t returned = 0;
    const bool ok = sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, b, size, size, returned, error);
    if (lastError)
        *lastError = error;
    if (!ok)
        return false;
    // A reply shorter than the fixed part holds no completion entry to read.
    if (returned < NVME_DATA_OFFSET) {
        if (lastError)
            *lastError = ERROR_INVALID_DATA;
        return false;
    }
    // Dword 3 of the completion sits 12 bytes into CplEntry; for example, dword 3 = 0x00020000
    // gives status 1, and lastError keeps whatever the I/O control set.
    const uint16_t status = nvmeCompletionStatus(getField<uint32_t>(b, offsetof(Ioctl, CplEntry) + 12));
    if (status != 0) {
        if (completionStatus)
            *completionStatus = status;
        return false;
    }
    if (isDataIn(direction) && dataLength != 0)
        std::memcpy(data, b + NVME_DATA_OFFSET, returnedPart(returned, NVME_DATA_OFFSET, dataLength));
    return true;
}

} // namespace SysMod
} // namespace Core
