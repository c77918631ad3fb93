/*
 * Builds the three AACAPI miniport requests and sends them over IOCTL_SCSI_MINIPORT. Each request
 * is a single buffer that starts with the SRB_IO_CONTROL header written by fillMiniportHeader. The
 * same buffer is passed as input and output, so the driver's reply overwrites the request in
 * place. AACAPISCSIRequest places the request block, the sense area and the data area in one heap
 * buffer and reads all three back after the call. The value request and the adapter query use the
 * fixed structures of aacapiBuffers.h. In the adapter query the opening request must succeed
 * before the information request is sent.
 */
#include "storage_library/sysmod/aacapiRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows.h"
#include "storage_library/sysmod/aacapiBuffers.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

constexpr uint32_t HEADER_SIZE = sizeof(SRB_IO_CONTROL);
constexpr size_t SRB_OFFSET = offsetof(AACAPISCSIRequestHeader, srb);
// The time-out placed in the request block itself; it is separate from AACAPI_TIMEOUT, which goes
// into the miniport header.
constexpr uint32_t SRB_TIMEOUT = 60;

bool sendAACAPI(DeviceNode& node, uint32_t controlCode, void* buffer, uint32_t size, uint32_t& returned)
{
    // The header's length counts only the bytes after the header. Input and output sizes are both
    // the whole buffer, so the reply may fill all of it. The driver's last error is not passed
    // back to the caller.
    fillMiniportHeader(buffer, AACAPI_SIGNATURE, AACAPI_TIMEOUT, controlCode, size - HEADER_SIZE);
    uint32_t lastError = 0;
    return sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, buffer, size, size, returned, lastError);
}

// A request block reports success for a complete or a short transfer.
bool srbSucceeded(uint8_t srbStatus)
{
    const uint8_t status = SRB_STATUS(srbStatus);
    return status == SRB_STATUS_SUCCESS || status == SRB_STATUS_DATA_OVERRUN;
}

// The driver gave up waiting for the command (the port's or the command's
// own time-out).
bool srbTimedOut(uint8_t srbStatus)
{
    const uint8_t status = SRB_STATUS(srbStatus);
    return status == SRB_STATUS_TIMEOUT || status == SRB_STATUS_COMMAND_TIMEOUT;
}

} // namespace

bool AACAPISCSIRequest(DeviceNode& node, uint8_t path, uint8_t target, uint8_t lun, uint8_t cdbLength,
                       const unsigned char* cdb, uint32_t* transferredLength, void* data, uint32_t dataLength,
                       uint32_t direction, uint32_t* senseLengthOut, unsigned char* sense, uint32_t senseLength,
                       uint8_t* scsiStatus, uint8_t* srbStatus)
{
    SCSI_REQUEST_BLOCK srb{};
    // The CDB must fit the block's Cdb array, and a nonzero length needs bytes to copy.
    if (cdbLength > sizeof(srb.Cdb) || (cdbLength != 0 && cdb == nullptr))
        return false;
    if (!isNoData(direction) && (data == nullptr || dataLength == 0))
        return false;
    // The sense area holds at most what the request block can describe.
    const uint32_t senseArea = sense ? std::min<uint32_t>(senseLength, 0xFF) : 0;
    // Example: 32 sense bytes give (116 + 32 + 7) / 8 * 8 = 152. No sense area gives 120, and the
    // 255-byte maximum gives 376.
    const size_t dataOffset = aacapiDataOffset(senseArea);
    const uint32_t dataArea = isNoData(direction) ? 0 : dataLength;
    // Keeps the 32-bit total size below from wrapping.
    if (dataArea > UINT32_MAX - dataOffset)
        return false;
    const uint32_t size = static_cast<uint32_t>(dataOffset) + dataArea;
    std::vector<unsigned char> storage(size, 0);
    unsigned char* b = storage.data();

    srb.Length = sizeof(SCSI_REQUEST_BLOCK);
    srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
    srb.PathId = path;
    srb.TargetId = target;
    srb.Lun = lun;
    srb.CdbLength = cdbLength;
    if (cdbLength != 0)
        std::memcpy(srb.Cdb, cdb, cdbLength);
    // With no sense area, autosense is turned off so that no sense bytes are expected past the
    // block.
    if (senseArea != 0)
        srb.SenseInfoBufferLength = static_cast<UCHAR>(senseArea);
    else
        srb.SrbFlags |= SRB_FLAGS_DISABLE_AUTOSENSE;
    if (isDataIn(direction))
        srb.SrbFlags |= SRB_FLAGS_DATA_IN;
    if (isDataOut(direction)) {
        srb.SrbFlags |= SRB_FLAGS_DATA_OUT;
        // Only outgoing data is copied in before the call; incoming data is copied out after it.
        std::memcpy(b + dataOffset, data, dataLength);
    }
    if (!isNoData(direction))
        srb.DataTransferLength = dataLength;
    srb.TimeOutValue = SRB_TIMEOUT;
    // The block is built in an aligned local and then copied to offset 28, where it sits off its
    // natural alignment.
    std::memcpy(b + SRB_OFFSET, &srb, sizeof(srb));

    uint32_t returned = 0;
    if (!sendAACAPI(node, AACAPI_CONTROL_CODE_SCSI_REQUEST, b, size, returned))
        return false;
    // A reply shorter than 116 bytes does not hold the whole request block, so nothing is read
    // back from it.
    if (returned < AACAPI_SENSE_OFFSET)
        return false;
    SCSI_REQUEST_BLOCK reply{};
    std::memcpy(&reply, b + SRB_OFFSET, sizeof(reply));
    // A time-out is noted against the node's target, but the remaining outputs are still passed
    // back.
    if (srbTimedOut(reply.SrbStatus))
        NoteTimeOutInReply(node.target());
    if (transferredLength)
        *transferredLength = std::min<uint32_t>(reply.DataTransferLength, dataArea);
    if (scsiStatus)
        *scsiStatus = reply.ScsiStatus;
    if (srbStatus)
        *srbStatus = reply.SrbStatus;
    if (isDataIn(direction))
        std::memcpy(data, b + dataOffset, returnedPart(returned, dataOffset, dataLength));
    if (senseArea != 0) {
        // The sense count is the smaller of the block's reported sense length and the sense area,
        // and is further bounded by returnedPart over the reply.
        const uint32_t count = returnedPart(returned, AACAPI_SENSE_OFFSET,
                                            std::min<uint32_t>(reply.SenseInfoBufferLength, senseArea));
        std::memcpy(sense, b + AACAPI_SENSE_OFFSET, count);
        if (senseLengthOut)
            *senseLengthOut = count;
    }
    // The outputs above are filled whatever the outcome; the result depends only on the SRB
    // status.
    return srbSucceeded(reply.SrbStatus);
}

bool AACAPIRequest(const std::string& address, uint32_t value)
{
    const std::shared_ptr<const TransportAddress> fields = ParsedTransportAddress(address);
    DeviceNode node(*fields, false);
    AACAPIValueRequest request{};
    unsigned char* b = reinterpret_cast<unsigned char*>(&request);
    b[offsetof(AACAPIValueRequest, value)] = static_cast<unsigned char>(value);
    putField<uint16_t>(b, offsetof(AACAPIValueRequest, blockLength), 88);
    b[offsetof(AACAPIValueRequest, kind)] = 2;
    putField<uint32_t>(b, offsetof(AACAPIValueRequest, command), 30);
    // The request carries its own address in the self field, taken from this stack object.
    putField<uint64_t>(b, offsetof(AACAPIValueRequest, self), reinterpret_cast<uintptr_t>(&request));
    uint32_t returned = 0;
    // Unlike sendAACAPI, the header's length is set to 2 here rather than to the body's size.
    fillMiniportHeader(b, AACAPI_SIGNATURE, AACAPI_TIMEOUT, AACAPI_CONTROL_CODE_VALUE_REQUEST, 2);
    uint32_t lastError = 0;
    sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, b, sizeof(request), sizeof(request), returned, lastError);
    // The result does not use sendNodeIoControl's return value. It judges by the reply alone: at
    // least a full header must come back with ReturnCode 1.
    return returned >= HEADER_SIZE && miniportReturnCode(b) == 1;
}

bool AACAPIAdapterQuery(DeviceNode& node, uint64_t* firstValue, uint64_t* secondValue)
{
    AACAPIAdapterOpen open{};
    open.payload[0] = 1;
    uint32_t returned = 0;
    // If the opening request fails, the function returns false and writes no values.
    if (!sendAACAPI(node, AACAPI_CONTROL_CODE_ADAPTER_OPEN, &open, sizeof(open), returned))
        return false;

    AACAPIAdapterInfo info{};
    unsigned char* b = reinterpret_cast<unsigned char*>(&info);
    bool all = sendAACAPI(node, AACAPI_CONTROL_CODE_ADAPTER_INFO, b, sizeof(info), returned);
    // When byte 284 of the first reply has bit 0x02 set, the request is repeated from a zeroed
    // buffer with query kind 2 at byte 28, and the second reply is the one read.
    if (all && returned > AACAPI_ADAPTER_INFO_FLAGS && (b[AACAPI_ADAPTER_INFO_FLAGS] & 0x02) != 0) {
        std::memset(b, 0, sizeof(info));
        putField<uint32_t>(b, sizeof(SRB_IO_CONTROL), 2);
        all = sendAACAPI(node, AACAPI_CONTROL_CODE_ADAPTER_INFO, b, sizeof(info), returned);
    }
    // Both values need the reply to reach byte 296 (292 + 4). Each is a 32-bit field widened to 64
    // bits.
    if (all && returned >= AACAPI_ADAPTER_INFO_VALUE2 + 4) {
        if (firstValue)
            *firstValue = getField<uint32_t>(b, AACAPI_ADAPTER_INFO_VALUE1);
        if (secondValue)
            *secondValue = getField<uint32_t>(b, AACAPI_ADAPTER_INFO_VALUE2);
    }
    // Returns true once the opening request succeeded, even when an information request failed; in
    // that case the value pointers are left untouched.
    return true;
}

} // namespace SysMod
} // namespace Core
