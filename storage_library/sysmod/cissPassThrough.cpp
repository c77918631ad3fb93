/*
 * Sends one CDB through the CISS pass-through miniport request. CISSPassThrough checks the
 * arguments and writes the trace lines. sendCISS builds the request buffer, a fixed part of
 * CISS_DATA_OFFSET bytes followed by the data area, sends it through the MiniportRequest, and
 * copies data, statuses and sense back out. cissDirection turns the library's transfer direction
 * into the request's direction code. The same buffer carries both the request and the reply, so
 * every output field is read from it after the send.
 */
#include "storage_library/sysmod/cissPassThrough.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/cissPassThroughBuffer.h"
#include "storage_library/sysmod/commandTrace.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/requestRecords.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

using Interface::SysMod::Command::EnTransferDirection;

// Maps In to READ, both Out and InOut to WRITE, and None to NONE; a value outside the enumeration
// falls through to UNSET.
uint32_t cissDirection(uint32_t direction)
{
    switch (static_cast<EnTransferDirection>(direction)) {
    case EnTransferDirection::In: return CISS_DIRECTION_READ;
    case EnTransferDirection::Out:
    case EnTransferDirection::InOut: return CISS_DIRECTION_WRITE;
    case EnTransferDirection::None: return CISS_DIRECTION_NONE;
    }
    return CISS_DIRECTION_UNSET;
}

} // namespace

namespace {

bool sendCISS(MiniportRequest& request, DeviceNode& node, const unsigned char lunAddress[8], uint32_t direction,
              const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t dataLength, uint32_t n,
              unsigned char* sense, uint32_t senseLength, uint8_t* scsiStatus, uint16_t* commandStatus)
{
    if (!request.requireOpen(node))
        return false;

    // The data area follows the fixed part. An 8-byte area for a no-data request gives 156 bytes,
    // and 128 of them are passed to fillMiniportHeader as the length past the 28-byte
    // SRB_IO_CONTROL.
    const uint32_t size = n + static_cast<uint32_t>(CISS_DATA_OFFSET);
    std::vector<unsigned char> buffer(size, 0);
    unsigned char* b = buffer.data();
    fillMiniportHeader(b, CISS_SIGNATURE, CISS_REQUEST_TIMEOUT, CISS_CONTROL_CODE_PASS_THROUGH,
                       size - static_cast<uint32_t>(sizeof(SRB_IO_CONTROL)));
    std::memcpy(b + offsetof(CISSPassThroughBuffer, lunAddress), lunAddress, 8);
    putField<uint16_t>(b, offsetof(CISSPassThroughBuffer, timeout), CISS_REQUEST_TIMEOUT);
    b[offsetof(CISSPassThroughBuffer, cdbLength)] = cdbLength;
    if (cdbLength != 0)
        std::memcpy(b + offsetof(CISSPassThroughBuffer, cdb), cdb, cdbLength);
    putField<uint32_t>(b, offsetof(CISSPassThroughBuffer, direction), cissDirection(direction));
    if (isDataOut(direction) && dataLength != 0)
        std::memcpy(b + CISS_DATA_OFFSET, data, dataLength);

    uint32_t returned = 0;
    if (!request.send(node, b, size, returned))
        return false;
    // A reply shorter than the fixed part holds no status fields to read, so it fails with
    // ERROR_INVALID_DATA.
    if (returned < CISS_DATA_OFFSET) {
        request.setLastError(ERROR_INVALID_DATA);
        return false;
    }
    if (miniportReturnCode(b) != 0)
        return false;

    // Copies no more than the driver returned past the fixed part. With 248 bytes returned and a
    // 512-byte buffer, 100 bytes are copied.
    if (isDataIn(direction) && dataLength != 0)
        std::memcpy(data, b + CISS_DATA_OFFSET, returnedPart(returned, CISS_DATA_OFFSET, dataLength));
    if (scsiStatus)
        *scsiStatus = b[offsetof(CISSPassThroughBuffer, scsiStatus)];
    const uint16_t status = getField<uint16_t>(b, offsetof(CISSPassThroughBuffer, commandStatus));
    if (status == CISS_COMMAND_STATUS_TIMEOUT)
        NoteTimeOutInReply(node.target());
    if (commandStatus)
        *commandStatus = status;
    if (sense && senseLength != 0)
        std::memcpy(sense, b + offsetof(CISSPassThroughBuffer, senseData),
                    std::min<uint32_t>(senseLength, sizeof(CISSPassThroughBuffer::senseData)));
    // True here even when the SCSI status or command status reports an error; callers judge those
    // from the out-values.
    return true;
}

} // namespace

bool CISSPassThrough(MiniportRequest& request, DeviceNode& node, const unsigned char lunAddress[8],
                     uint32_t direction, const unsigned char* cdb, uint8_t cdbLength, uint32_t /*timeout*/,
                     void* data, uint32_t dataLength, unsigned char* sense, uint32_t senseLength,
                     uint8_t* scsiStatus, uint16_t* commandStatus)
{
    // The length check keeps dataLength plus the 148-byte fixed part inside 32 bits, so size in
    // sendCISS cannot wrap.
    if (cdbLength > sizeof(CISSPassThroughBuffer::cdb) || (cdbLength != 0 && cdb == nullptr) ||
        (dataLength != 0 && data == nullptr) || dataLength > UINT32_MAX - CISS_DATA_OFFSET)
        return false;
    const bool tracing = commandTraceEnabled();
    const auto textDirection = static_cast<Interface::SysMod::Command::EnTransferDirection>(direction);
    if (tracing)
        writeCommandTrace(Common::TRACE_SCSI,
                          cissPassThroughRequestText(cdb, cdbLength, textDirection, dataLength, senseLength));
    // A request without data still carries an 8-byte data area.
    const uint32_t n = isNoData(direction) && dataLength == 0 ? 8 : dataLength;
    const bool ok = sendCISS(request, node, lunAddress, direction, cdb, cdbLength, data, dataLength, n, sense,
                             senseLength, scsiStatus, commandStatus);
    // The result line reports the data area size n rather than dataLength, so a no-data request
    // traces DBS:8.
    if (tracing)
        writeCommandTrace(Common::TRACE_SCSI, cissPassThroughResultText(cdb, cdbLength, ok, request.lastError(), n));
    return ok;
}

} // namespace SysMod
} // namespace Core
