/*
 * Builds and sends CSMI requests through a miniport I/O control: the general driver and controller
 * queries, the vendor pause/resume request, and SMP and SSP pass-through. Every request reaches
 * MiniportRequest::send after fillMiniportHeader has written the signature, timeout, control code
 * and payload length. sendCSMI adds an open check, a reply-size check and CSMI tracing for the
 * pass-through and pause requests. The general queries leave their reply in the request's own
 * buffer for the caller to parse. SSP requests also write command-trace lines around the send when
 * that trace is enabled.
 */
#include "storage_library/sysmod/csmiRequests.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/commandTrace.h"
#include "storage_library/sysmod/csmiBuffers.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

// 28 bytes. Each header's payload length is the buffer size minus this.
constexpr uint32_t HEADER_SIZE = sizeof(SRB_IO_CONTROL);

// A general query: zeroed part of the request buffer, the signature the
// request's flag (or the caller) chooses, the reply left in place.
bool sendGeneralQuery(MiniportRequest& request, DeviceNode& node, const char* signature, uint32_t controlCode,
                      uint32_t size, uint32_t length)
{
    unsigned char* b = request.buffer();
    // The buffer is zeroed before the open check, so a refused query still leaves a cleared reply
    // area rather than the previous reply.
    std::memset(b, 0, size);
    if (!node.IsOpen())
        return false;
    fillMiniportHeader(b, signature, CSMI_TIMEOUT, controlCode, length);
    uint32_t returned = 0;
    return request.send(node, b, size, returned);
}

const char* generalSignature(const MiniportRequest& request)
{
    // Used by the driver-info and controller-status queries. The controller-config queries fix
    // their signature instead.
    return request.makerSignature() ? CSMI_SIGNATURE_MAKER : CSMI_SIGNATURE_ALL;
}

bool lunRepeatsAddress(const std::string& protocol)
{
    // For these node protocol values, sendSSP also copies the SAS address into the LUN field. For
    // any other value the LUN stays zero.
    return protocol == "4" || protocol == "1" || protocol == "8";
}

uint32_t sspFlags(uint32_t direction)
{
    // Direction 0 is sent as a read. Data-out is tested before no-data. Any other direction sends
    // flags 0.
    if (direction == 0)
        return CSMI_SAS_SSP_READ;
    if (isDataOut(direction))
        return CSMI_SAS_SSP_WRITE;
    if (isNoData(direction))
        return CSMI_SAS_SSP_UNSPECIFIED;
    return 0;
}

// Declared ahead so that SendCSMIRequest can call it without passing back the returned byte count.
bool sendCSMI(MiniportRequest& request, DeviceNode& node, uint32_t controlCode, void* buffer, uint32_t bufferSize,
              uint32_t* returnCode, uint32_t& returned);

} // namespace

bool SendCSMIRequest(MiniportRequest& request, DeviceNode& node, uint32_t controlCode, void* buffer,
                     uint32_t bufferSize, uint32_t* returnCode)
{
    uint32_t returned = 0;
    return sendCSMI(request, node, controlCode, buffer, bufferSize, returnCode, returned);
}

namespace {

bool sendCSMI(MiniportRequest& request, DeviceNode& node, uint32_t controlCode, void* buffer, uint32_t bufferSize,
              uint32_t* returnCode, uint32_t& returned)
{
    Common::Trace().printf(Common::TRACE_CSMI, "CSMI(Opcode: 0x%08X) BS:%d", controlCode, static_cast<int>(bufferSize));
    if (!node.IsOpen()) {
        // A closed node records the node's own error as the request's last error. No header is
        // written.
        request.setLastError(node.lastError());
        Common::Trace().printf(Common::TRACE_CSMI, "CSMI(Opcode: 0x%08X) Failed. LLError: 0x%08X", controlCode,
                               request.lastError());
        return false;
    }
    // A buffer too small to hold a header is rejected without a trace or an error code.
    if (bufferSize < HEADER_SIZE)
        return false;
    // Always the SAS signature, whatever the request's flag. For example, a 100-byte buffer goes
    // out with payload length 72.
    fillMiniportHeader(buffer, CSMI_SIGNATURE_SAS, CSMI_TIMEOUT, controlCode, bufferSize - HEADER_SIZE);
    bool ok = request.send(node, buffer, bufferSize, returned);
    // A reply shorter than the header cannot carry a return code, so it becomes an invalid-data
    // failure.
    if (ok && returned < HEADER_SIZE) {
        request.setLastError(ERROR_INVALID_DATA);
        ok = false;
    }
    // This is read and passed back even when the send failed, so callers check the boolean before
    // trusting it.
    const uint32_t code = miniportReturnCode(buffer);
    if (returnCode)
        *returnCode = code;
    Common::Trace().printf(Common::TRACE_CSMI, "CSMI(Opcode: 0x%08X) Status: %s, ReturnCode: 0x%08X, LLError: 0x%08X",
                           controlCode, ok ? "OK" : "Failed", code, request.lastError());
    return ok;
}

} // namespace

void fillSMPPassThroughBuffer(unsigned char* b, uint8_t phyIdentifier, uint8_t portIdentifier,
                              const unsigned char sasAddress[8], uint8_t frameType, uint8_t function,
                              const unsigned char* requestReserved, const unsigned char* requestBytes,
                              uint32_t requestLength)
{
    using Smp = CSMI_SAS_SMP_PASSTHRU_BUFFER;
    // Only the request fields are written. Every other byte keeps what the buffer held, so callers
    // pass a zeroed buffer, as CSMISMPPassThrough does.
    b[offsetof(Smp, bPhyIdentifier)] = phyIdentifier;
    b[offsetof(Smp, bPortIdentifier)] = portIdentifier;
    std::memcpy(b + offsetof(Smp, bDestinationSASAddress), sasAddress, 8);
    putField<uint32_t>(b, offsetof(Smp, uRequestLength), requestLength);
    b[offsetof(Smp, bRequestFrameType)] = frameType;
    b[offsetof(Smp, bRequestFunction)] = function;
    // A null pointer leaves the two reserved request bytes as they were.
    if (requestReserved)
        std::memcpy(b + offsetof(Smp, bRequestReserved), requestReserved, 2);
    // At most 1016 bytes are copied. CSMISMPPassThrough rejects longer lengths before it calls
    // this.
    if (requestLength != 0)
        std::memcpy(b + offsetof(Smp, bAdditionalRequestBytes), requestBytes,
                    std::min<uint32_t>(requestLength, CSMI_SMP_MAX_BYTES));
}

void readSMPPassThroughResponse(const unsigned char* b, uint8_t& frameType, uint8_t& function,
                                uint8_t* functionResult, uint8_t* reservedByte, unsigned char* response,
                                uint32_t count)
{
    using Smp = CSMI_SAS_SMP_PASSTHRU_BUFFER;
    frameType = b[offsetof(Smp, bResponseFrameType)];
    function = b[offsetof(Smp, bResponseFunction)];
    if (functionResult)
        *functionResult = b[offsetof(Smp, bFunctionResult)];
    if (reservedByte)
        *reservedByte = b[offsetof(Smp, bResponseReserved)];
    // The count is capped at the area size. response may be null only when the capped count is 0.
    count = std::min<uint32_t>(count, CSMI_SMP_MAX_BYTES);
    if (count != 0)
        std::memcpy(response, b + offsetof(Smp, bAdditionalResponseBytes), count);
}

bool CSMIGetDriverInfo(MiniportRequest& request, DeviceNode& node)
{
    // 176 is the full 204-byte buffer less the header. With the maker signature the declared
    // payload is 4 bytes shorter.
    const uint32_t length = request.makerSignature() ? 172 : 176;
    return sendGeneralQuery(request, node, generalSignature(request), CC_CSMI_SAS_GET_DRIVER_INFO,
                            sizeof(CSMI_SAS_DRIVER_INFO_BUFFER), length);
}

bool CSMIGetControllerConfig(MiniportRequest& request, DeviceNode& node)
{
    // Always the ALL signature, with the full payload of 208 - 28 = 180 bytes.
    return sendGeneralQuery(request, node, CSMI_SIGNATURE_ALL, CC_CSMI_SAS_GET_CNTLR_CONFIG,
                            sizeof(CSMI_SAS_CNTLR_CONFIG_BUFFER), sizeof(CSMI_SAS_CNTLR_CONFIG_BUFFER) - HEADER_SIZE);
}

bool CSMIGetControllerConfigMVKCSMI(MiniportRequest& request, DeviceNode& node)
{
    // Only the 196-byte maker layout is sent, with a payload of 168 bytes.
    return sendGeneralQuery(request, node, CSMI_SIGNATURE_MAKER, CC_CSMI_SAS_GET_CNTLR_CONFIG,
                            CSMI_MAKER_CNTLR_CONFIG_BUFFER_SIZE, CSMI_MAKER_CNTLR_CONFIG_BUFFER_SIZE - HEADER_SIZE);
}

bool CSMIGetControllerStatus(MiniportRequest& request, DeviceNode& node)
{
    return sendGeneralQuery(request, node, generalSignature(request), CC_CSMI_SAS_GET_CNTLR_STATUS,
                            sizeof(CSMI_SAS_CNTLR_STATUS_BUFFER), sizeof(CSMI_SAS_CNTLR_STATUS_BUFFER) - HEADER_SIZE);
}

bool CSMIPauseResumeBackgroundActivity(MiniportRequest& request, DeviceNode& node, const CSMIAddress& address,
                                       bool pause)
{
    if (!request.requireOpen(node))
        return false;
    // Value-initialised, so the 64 reserved bytes go out as zeros. Only the SAS address is set.
    CSMIPauseResumeBuffer buffer{};
    std::memcpy(buffer.bDestinationSASAddress, address.sasAddress, sizeof(buffer.bDestinationSASAddress));
    uint32_t returnCode = 0;
    if (!SendCSMIRequest(request, node, pause ? CC_CSMI_VENDOR_PAUSE_ACTIVITY : CC_CSMI_VENDOR_RESUME_ACTIVITY,
                         &buffer, sizeof(buffer), &returnCode))
        return false;
    // The driver carried the request; a return code other than 0 is the
    // adapter refusing it.
    return returnCode == 0;
}

bool CSMISMPPassThrough(MiniportRequest& request, DeviceNode& node, uint32_t /*direction*/, uint8_t phyIdentifier,
                        uint8_t portIdentifier, const unsigned char sasAddress[8], uint8_t& frameType,
                        uint8_t& function, const unsigned char* requestBytes, uint32_t requestLength,
                        uint8_t* functionResult, uint8_t* reservedByte, unsigned char* response,
                        uint32_t responseLength, uint8_t* connectionStatus)
{
    if (!request.requireOpen(node))
        return false;
    // These checks run before any buffer is built. A request over 1016 bytes, or a non-zero length
    // without its pointer, fails with no send and no error code.
    if (requestLength > CSMI_SMP_MAX_BYTES || (requestLength != 0 && requestBytes == nullptr) ||
        (responseLength != 0 && response == nullptr))
        return false;
    using Smp = CSMI_SAS_SMP_PASSTHRU_BUFFER;
    // A fixed size of about 2 KiB: on the stack, zeroed.
    alignas(Smp) unsigned char b[sizeof(Smp)] = {};
    fillSMPPassThroughBuffer(b, phyIdentifier, portIdentifier, sasAddress, frameType, function, nullptr, requestBytes,
                             requestLength);
    uint32_t returnCode = 0;
    uint32_t returned = 0;
    // The header's payload length is 2092 - 28 = 2064 bytes.
    if (!sendCSMI(request, node, CC_CSMI_SAS_SMP_PASSTHRU, b, sizeof(Smp), &returnCode, returned))
        return false;
    // Connection status is handed back even when the return code then reports failure.
    if (connectionStatus)
        *connectionStatus = b[offsetof(Smp, bConnectionStatus)];
    if (returnCode != 0) {
        Common::Trace().printf(Common::TRACE_CSMI, "CSMIPT Failed. Code 0x%08X", returnCode);
        return false;
    }
    // The copied count is the smallest of the reported uResponseBytes, the caller's length capped
    // at 1016, and what returnedPart gives for the response area. For example, a caller asking for
    // 64 bytes when the driver reports 40 gets 40. frameType and function are overwritten with the
    // response's values.
    const uint32_t bytes =
        std::min(returnedPart(returned, offsetof(Smp, bAdditionalResponseBytes),
                              std::min<uint32_t>(responseLength, CSMI_SMP_MAX_BYTES)),
                 getField<uint32_t>(b, offsetof(Smp, uResponseBytes)));
    readSMPPassThroughResponse(b, frameType, function, functionResult, reservedByte, response, bytes);
    return true;
}

namespace {

bool sendSSP(MiniportRequest& request, DeviceNode& node, uint32_t direction, const CSMIAddress& address,
             const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength, unsigned char* sense,
             uint32_t senseLength, uint8_t* scsiStatus)
{
    if (!request.requireOpen(node))
        return false;
    using Ssp = CSMI_SAS_SSP_PASSTHRU_BUFFER;
    // Limits: a CDB of up to 16 bytes, and a data length that leaves room for the 368-byte fixed
    // part within 32 bits. For example, 4294967295 - 368 = 4294966927 is the largest data length
    // accepted.
    if (cdbLength > sizeof(Ssp::bCDB) || (cdbLength != 0 && cdb == nullptr) || (dataLength != 0 && data == nullptr) ||
        dataLength > UINT32_MAX - CSMI_SSP_DATA_OFFSET)
        return false;
    const uint32_t size = dataLength + static_cast<uint32_t>(CSMI_SSP_DATA_OFFSET);
    // The header zeroed; the data part zeroed too unless the data to send
    // fills it, so that it is written once. Every byte is written below, so
    // the thread's buffer of its last request serves again: a request takes
    // it (one made meanwhile makes its own) and gives it back when small
    // enough to keep.
    constexpr size_t kKeptBuffer = 1u << 20;
    thread_local std::vector<unsigned char> kept;
    std::vector<unsigned char> storage;
    // Taking the kept buffer by swap leaves the thread_local empty. A request made before this one
    // gives it back therefore allocates its own buffer instead of sharing it.
    storage.swap(kept);
    // The buffer only grows. A kept buffer larger than needed is reused as it is, and only its
    // first size bytes are used.
    if (storage.size() < size)
        storage.resize(size);
    struct GiveBack {
        std::vector<unsigned char>& storage;
        ~GiveBack()
        {
            // The larger buffer is kept, up to 1 MiB of capacity. A bigger one is freed when
            // storage is destroyed.
            if (storage.capacity() <= kKeptBuffer && storage.capacity() > kept.capacity())
                kept.swap(storage);
        }
    } giveBack{storage};
    unsigned char* b = storage.data();
    std::memset(b, 0, CSMI_SSP_DATA_OFFSET);
    if (isDataOut(direction) && dataLength != 0)
        std::memcpy(b + CSMI_SSP_DATA_OFFSET, data, dataLength);
    else
        std::memset(b + CSMI_SSP_DATA_OFFSET, 0, dataLength);
    // The flags follow the direction. The data area was filled from the caller only for data-out;
    // for every other direction it is zeroed.
    putField<uint32_t>(b, offsetof(Ssp, uFlags), sspFlags(direction));
    b[offsetof(Ssp, bPhyIdentifier)] = address.port;
    b[offsetof(Ssp, bPortIdentifier)] = 0xFF;
    std::memcpy(b + offsetof(Ssp, bDestinationSASAddress), address.sasAddress, 8);
    if (lunRepeatsAddress(node.protocol()))
        std::memcpy(b + offsetof(Ssp, bLun), address.sasAddress, 8);
    b[offsetof(Ssp, bCDBLength)] = cdbLength;
    if (cdbLength != 0)
        std::memcpy(b + offsetof(Ssp, bCDB), cdb, cdbLength);
    putField<uint32_t>(b, offsetof(Ssp, uDataLength), dataLength);

    uint32_t returnCode = 0;
    uint32_t returned = 0;
    // size includes the data area, so the header's payload length is 340 + dataLength.
    if (!sendCSMI(request, node, CC_CSMI_SAS_SSP_PASSTHRU, b, size, &returnCode, returned))
        return false;
    // The status byte is handed back even when the return code reports failure.
    if (scsiStatus)
        *scsiStatus = b[offsetof(Ssp, bStatus)];
    if (returnCode != 0) {
        Common::Trace().printf(Common::TRACE_CSMI, "CSMIPT Failed. Code 0x%08X", returnCode);
        // The driver stopped waiting for the device's answer: the command
        // timed out, as one whose I/O control fails with a time-out.
        if (returnCode == CSMI_SAS_STATUS_FAILED && b[offsetof(Ssp, bSSPStatus)] == CSMI_SAS_SSP_STATUS_WAITING) {
            NoteTimeOutInReply(node.target());
            request.setLastError(ERROR_SEM_TIMEOUT);
        }
        return false;
    }
    // The reported count, bounded by what the reply returned in the data area and by the caller's
    // length. For example, a 512-byte read reported as 256 leaves dataLength at 256.
    const uint32_t returnedBytes = std::min(getField<uint32_t>(b, offsetof(Ssp, uDataBytes)),
                                            returnedPart(returned, CSMI_SSP_DATA_OFFSET, dataLength));
    // Only reads copy data back. For writes, dataLength still becomes the reported count.
    if (isDataIn(direction) && returnedBytes != 0)
        std::memcpy(data, b + CSMI_SSP_DATA_OFFSET, returnedBytes);
    dataLength = returnedBytes;
    Common::Trace().printf(Common::TRACE_CSMI, "BSSPStatus = 0x%02X", b[offsetof(Ssp, bSSPStatus)]);
    // Sense is copied only when the driver flags sense data. The count is the smallest of the
    // big-endian response length, the caller's sense length, 256, and what the reply returned.
    if (b[offsetof(Ssp, bDataPresent)] == CSMI_SAS_SSP_SENSE_DATA_PRESENT && sense && senseLength != 0) {
        const uint32_t count =
            std::min(getBigEndian16(b, offsetof(Ssp, bResponseLength)),
                     returnedPart(returned, offsetof(Ssp, bResponse),
                                  std::min<uint32_t>(senseLength, sizeof(Ssp::bResponse))));
        std::memcpy(sense, b + offsetof(Ssp, bResponse), count);
    }
    return true;
}

} // namespace

bool CSMISSPPassThrough(MiniportRequest& request, DeviceNode& node, uint32_t direction, const CSMIAddress& address,
                        const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength,
                        unsigned char* sense, uint32_t senseLength, uint8_t* scsiStatus)
{
    // Checked once, so either both trace lines are written or neither is.
    const bool tracing = commandTraceEnabled();
    const auto textDirection = static_cast<Interface::SysMod::Command::EnTransferDirection>(direction);
    if (tracing)
        writeCommandTrace(Common::TRACE_CSMI,
                          csmiSspRequestText(cdb, std::min<uint8_t>(cdbLength, 16), address.port, address.sasAddress,
                                             textDirection, dataLength, senseLength));
    // Starts from the caller's value, so a failure before the reply is read hands back the status
    // unchanged.
    uint8_t status = scsiStatus ? *scsiStatus : 0;
    const bool ok =
        sendSSP(request, node, direction, address, cdb, cdbLength, data, dataLength, sense, senseLength, &status);
    if (scsiStatus)
        *scsiStatus = status;
    if (tracing)
        writeCommandTrace(Common::TRACE_CSMI, csmiSspResultText(cdb, std::min<uint8_t>(cdbLength, 16), ok, dataLength,
                                                                status, request.lastError()));
    return ok;
}

} // namespace SysMod
} // namespace Core
