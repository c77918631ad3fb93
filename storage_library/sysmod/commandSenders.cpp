/*
 * Implements the public senders. Each passes a lambda to withDeviceNode, which calls it with the
 * address's parsed fields and a DeviceNode, and the lambda calls the pass-through worker for its
 * command kind. Request fields are copied into locals before the call, and the results, including
 * lowLevelStatus from the worker's last error, are written back afterward. BMIC and SCSI both go
 * through SendSCSIPassThrough, with BMIC first packed into a CDB. SMP, CSMI, NVMe and the rescan
 * each have their own worker.
 */
#include "storage_library/sysmod/commandSenders.h"

#include <cstring>

#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/bmicCdb.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/commandTrace.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/nvmeMiniport.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/senderFrame.h"
#include "storage_library/sysmod/senderWorkers.h"

namespace Core {
namespace SysMod {

void clearStatus(uint32_t& status)
{
    status = 0;
}

// Sends a BMIC request as a SCSI pass-through CDB to the controller. The controller's own id is
// given as both own and parent id, and ARRAY_CONTROLLER as the device type.
bool SendBMICToController(const TransportAddress& fields, DeviceNode& node, BMICRequest& request)
{
    const bool tracing = commandTraceEnabled();
    if (tracing)
        writeCommandTrace(Common::TRACE_BMIC, bmicRequestText(request));
    unsigned char cdb[BMIC_CDB_LENGTH];
    BuildBMICCdb(request, cdb);
    const uint16_t protocol = protocolNumber(fields[TA_PROTOCOL]);
    const std::string& ownId = fields[TA_OWN_ID];
    uint32_t lastError = 0;
    clearStatus(lastError);
    uint32_t dataLength = request.transferLength;
    uint8_t scsiStatus = request.scsiStatus;
    uint16_t commandStatus = request.commandStatus;
    static const std::string kArrayController = "ARRAY_CONTROLLER";
    const bool ok = SendSCSIPassThrough(&lastError, node, protocol, ownId, ownId, kArrayController,
                                        static_cast<uint32_t>(request.direction), cdb, sizeof(cdb), request.dataBuffer,
                                        dataLength, request.timeout, request.senseBuffer, request.senseLength,
                                        &scsiStatus, &commandStatus);
    // Written back after the call, so the request shows the length the worker passed back instead
    // of the one it asked for.
    request.transferLength = dataLength;
    request.scsiStatus = scsiStatus;
    // Only the CISS route of protocol 0 reports a controller command status.
    request.commandStatus = protocol == PROTOCOL_CISS ? commandStatus : 0;
    request.lowLevelStatus = lastError;
    if (tracing)
        writeCommandTrace(Common::TRACE_BMIC, bmicResultText(request, ok));
    return ok;
}

bool SendBMICCommand(const std::string& address, BMICRequest& request)
{
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        return SendBMICToController(fields, node, request);
    });
}

// Traces the protocol and own id, and the parent id only when it differs, then sends the request's
// own CDB. No command status is asked for, so commandStatus stays at the 0 set here.
bool SendSCSIToNode(const TransportAddress& fields, DeviceNode& node, SCSIRequest& request)
{
    const uint16_t protocol = protocolNumber(fields[TA_PROTOCOL]);
    const bool tracing = commandTraceEnabled();
    if (tracing)
        writeCommandTrace(Common::TRACE_SCSI, scsiRequestText(request));
    Common::Trace trace;
    trace.printf(Common::TRACE_SCSI, "Protocol (%s) Address: %s", protocolName(protocol),
                 fields[TA_OWN_ID].c_str());
    if (fields[TA_PARENT_ID] != fields[TA_OWN_ID])
        trace.printf(Common::TRACE_SCSI, "Parent Protocol Address: %s", fields[TA_PARENT_ID].c_str());
    request.commandStatus = 0;
    uint32_t lastError = 0;
    clearStatus(lastError);
    uint8_t scsiStatus = request.scsiStatus;
    const bool ok = SendSCSIPassThrough(&lastError, node, protocol, fields[TA_OWN_ID], fields[TA_PARENT_ID],
                                        fields[TA_DEVICE_TYPE], static_cast<uint32_t>(request.direction),
                                        request.cdb, request.cdbLength, request.dataBuffer, request.dataLength,
                                        request.timeout, request.senseBuffer, request.senseLength, &scsiStatus,
                                        nullptr);
    request.scsiStatus = scsiStatus;
    request.lowLevelStatus = lastError;
    if (tracing)
        writeCommandTrace(Common::TRACE_SCSI, scsiResultText(request, ok));
    return ok;
}

bool SendSCSICommand(const std::string& address, SCSIRequest& request)
{
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        return SendSCSIToNode(fields, node, request);
    });
}

// SendSMPPassThrough is given pointers to the request's functionResult and responseReserved, and
// its responseBuffer, for the reply, so no copying back is done here beyond lowLevelStatus.
bool SendSMPCommand(const std::string& address, SMPRequest& request)
{
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        uint32_t lastError = 0;
        clearStatus(lastError);
        const bool ok = SendSMPPassThrough(
            &lastError, node, protocolNumber(fields[TA_PROTOCOL]), fields[TA_OWN_ID], fields[TA_PARENT_ID],
            fields[TA_DEVICE_TYPE], request.phyIdentifier, request.portIdentifier, request.destinationSASAddress,
            request.frameType, request.function, request.requestReserved, request.requestBytes,
            request.requestLength, &request.functionResult, &request.responseReserved, request.responseBuffer,
            request.responseLength);
        request.lowLevelStatus = lastError;
        return ok;
    });
}

bool SendCSMICommand(const std::string& address, CSMIRequest& request)
{
    // Uses the withDeviceNode form that takes no request, and the lambda writes nothing back into
    // the request.
    return withDeviceNode(address, [&request](const TransportAddress& fields, DeviceNode& node) {
        const std::string& ownId = fields[TA_OWN_ID];
        // The own id must start with CSMI. The text between the first and second colon is the
        // port, and the rest goes to hexToBytes for the SAS address: for CSMIx:4:0011223344556677
        // the port is 4. Without a second colon the call fails.
        if (!startsWith(ownId, "CSMI"))
            return false;
        const size_t first = ownId.find(':');
        const size_t second = first == std::string::npos ? first : ownId.find(':', first + 1);
        if (second == std::string::npos)
            return false;
        CSMIAddress csmi{};
        csmi.port = Common::toUnsignedChar(ownId.substr(first + 1, second - first - 1));
        Common::hexToBytes(ownId.substr(second + 1), csmi.sasAddress, sizeof(csmi.sasAddress));
        MiniportRequest miniport(false);
        // A non-zero pause field pauses background activity; zero resumes it.
        return CSMIPauseResumeBackgroundActivity(miniport, node, csmi, request.pause != 0);
    });
}

bool SendNVMECommand(const std::string& address, NVMERequest& request)
{
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        // The data length inside the command must describe the same buffer.
        const uint32_t commandLength = getField<uint32_t>(request.command, Interface::SysMod::Command::NVME_CMD_DATA_LENGTH);
        // A zero length in the command skips this check. A mismatch fails before anything is sent,
        // leaving lowLevelStatus untouched.
        if (commandLength != 0 && commandLength != request.dataLength)
            return false;
        uint32_t lastError = 0;
        clearStatus(lastError);
        uint16_t status = 0;
        const bool ok = SendNVMECommandEx(&lastError, node, static_cast<uint32_t>(request.direction), request.command,
                                          request.queueId, request.dataBuffer, request.dataLength, request.timeout,
                                          &status);
        request.lowLevelStatus = lastError;
        if (!ok) {
            // completionStatus is only overwritten when the worker reported a non-zero status; on
            // success it is left as it was.
            if (status != 0)
                request.completionStatus = status;
            Common::Trace().printf(Common::TRACE_NVME,
                                   "SendNVMECommandEx failed for SPID_Driver_ID \"%s\" version \"%s\", device file "
                                   "\"%s\", slot \"%s\"",
                                   fields[TA_DRIVER_SERVICE].c_str(), fields[TA_DRIVER_VERSION].c_str(),
                                   fields[TA_NODE_PATH].c_str(), fields[TA_LOCATION].c_str());
        }
        return ok;
    });
}

// Rescans the bus through the node at the address; the result is the worker's return value alone.
bool RescanBus(const std::string& address)
{
    return withDeviceNode(address, [](const TransportAddress&, DeviceNode& node) {
        uint32_t lastError = 0;
        return SendRescanBus(&lastError, node);
    });
}

} // namespace SysMod
} // namespace Core
