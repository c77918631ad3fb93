/*
 * Sends an SMP request through a controller and reads back its response, choosing the route by
 * protocol. A CSMI PQI node gets the CSMI SMP pass-through directly. CISS, ESX PQI and SIS nodes
 * instead get a CSMI SMP buffer carried as the data of a BMIC write CDB, sent through
 * AACAPISCSIRequest for SIS and through SendSCSIPassThrough for the others. Both BMIC routes fill
 * the buffer with fillSMPPassThroughBuffer and read it with readSMPPassThroughResponse.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "storage_library/common/trace.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/csmiBuffers.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

using Smp = CSMI_SAS_SMP_PASSTHRU_BUFFER;
constexpr uint32_t SMP_TIMEOUT = 30;
constexpr uint32_t DIRECTION_IN_OUT = 4;

} // namespace

bool SendSMPPassThrough(uint32_t* lastError, DeviceNode& node, uint16_t protocol, const std::string& ownId,
                        const std::string& parentId, const std::string& deviceType, uint8_t phyIdentifier,
                        uint8_t portIdentifier, const unsigned char sasAddress[8], uint8_t& frameType,
                        uint8_t& function, const unsigned char requestReserved[2], const unsigned char* requestBytes,
                        uint32_t requestLength, uint8_t* functionResult, uint8_t* reservedByte,
                        unsigned char* response, uint32_t responseLength)
{
    // A node that did not open reports its own error through lastError. The argument checks below
    // return false without setting it.
    if (!node.IsOpen()) {
        if (lastError)
            *lastError = node.lastError();
        return false;
    }
    // Rejects a request longer than CSMI_SMP_MAX_BYTES, and a null buffer paired with a non-zero
    // length.
    if (requestLength > CSMI_SMP_MAX_BYTES || (requestLength != 0 && requestBytes == nullptr) ||
        (responseLength != 0 && response == nullptr))
        return false;

    // This route returns the CSMI call's result as it is, and requestReserved is not passed to it.
    if (protocol == PROTOCOL_CSMI_PQI) {
        MiniportRequest request(true);
        return CSMISMPPassThrough(request, node, DIRECTION_IN_OUT, phyIdentifier, portIdentifier, sasAddress,
                                  frameType, function, requestBytes, requestLength, functionResult, reservedByte,
                                  response, responseLength, nullptr);
    }
    // Any protocol other than these three, and other than CSMI PQI above, returns false without
    // sending.
    if (protocol != PROTOCOL_CISS_PQI && protocol != PROTOCOL_ESX_PQI && protocol != PROTOCOL_SIS)
        return false;

    std::vector<unsigned char> storage(sizeof(Smp), 0);
    unsigned char* b = storage.data();
    // The header's length covers the whole buffer after the SRB_IO_CONTROL header.
    fillMiniportHeader(b, "", CSMI_TIMEOUT, CC_CSMI_SAS_SMP_PASSTHRU,
                       static_cast<uint32_t>(sizeof(Smp) - sizeof(SRB_IO_CONTROL)));
    fillSMPPassThroughBuffer(b, phyIdentifier, portIdentifier, sasAddress, frameType, function, requestReserved,
                             requestBytes, requestLength);
    // The full buffer is dumped before the send, only when tracing is enabled.
    Common::Trace trace;
    if (trace.isEnabled()) {
        trace.printf(Common::TRACE_CSMI_PAYLOAD, "CSMI Payload. Total Length: %d", static_cast<int>(sizeof(Smp)));
        trace.hexDump(Common::TRACE_CSMI_PAYLOAD, b, static_cast<int>(sizeof(Smp)));
    }
    // BMIC write of opcode 0x68 carrying CSMI control code 23 and 2092 bytes.
    unsigned char cdb[16] = {0x27, 0, 0, 0, 0, static_cast<unsigned char>(CC_CSMI_SAS_SMP_PASSTHRU), 0x68,
                             static_cast<unsigned char>(sizeof(Smp) >> 8), static_cast<unsigned char>(sizeof(Smp) & 0xFF)};
    unsigned char sense[32] = {};
    bool ok = false;
    // On SIS, an array controller is addressed by its own identity decoded from ownId. Any other
    // device is addressed by the parent path, target and LUN parsed from parentId.
    if (protocol == PROTOCOL_SIS) {
        const DeviceIdentity own = decodeDeviceIdentity(ownId, "", "");
        DeviceIdentity parent;
        ParseSCSIAddress(parentId, parent.path, parent.target, parent.lun);
        const DeviceIdentity& where = deviceType == "ARRAY_CONTROLLER" ? own : parent;
        uint32_t transferred = 0;
        uint32_t senseReturned = 0;
        uint8_t scsiStatus = 0;
        uint8_t srbStatus = 0;
        ok = AACAPISCSIRequest(node, where.path, where.target, where.lun, sizeof(cdb), cdb, &transferred, b,
                               sizeof(Smp), DIRECTION_IN_OUT, &senseReturned, sense, sizeof(sense), &scsiStatus,
                               &srbStatus);
    } else {
        // The other BMIC routes take only own IDs starting with "CISS". That is the form
        // cissOwnIdZero in the adapter walk gives CISS and PQI controllers.
        if (!startsWith(ownId, "CISS"))
            return false;
        uint32_t dataLength = sizeof(Smp);
        uint32_t senseLength = sizeof(sense);
        uint8_t scsiStatus = 0;
        // Goes through the SCSI pass-through with SMP_TIMEOUT, passing lastError on.
        ok = SendSCSIPassThrough(lastError, node, protocol, ownId, parentId, deviceType, DIRECTION_IN_OUT, cdb,
                                 sizeof(cdb), b, dataLength, SMP_TIMEOUT, sense, senseLength, &scsiStatus, nullptr);
    }
    if (!ok)
        return false;
    // frameType and function are in-out: the caller's values are sent, then the parsed response is
    // handed back through them and the other outputs. The function result is not judged here, so a
    // true return means only that the transport succeeded.
    readSMPPassThroughResponse(b, frameType, function, functionResult, reservedByte, response, responseLength);
    return true;
}

} // namespace SysMod
} // namespace Core
