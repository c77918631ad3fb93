/*
 * Routes one SCSI CDB to a device by the driver interface its protocol number names: CISS through
 * a controller pass-through on the LUN address, SIS through AACAPI requests or a wrapped SSP
 * request, both CSMI kinds through a CSMI SSP pass-through, and plain SCSI through
 * IOCTL_SCSI_PASS_THROUGH_DIRECT with a fixed sense area. SendSCSIPassThrough checks that the node
 * is open, decodes the three address strings into a DeviceIdentity that each thread memoises, and
 * switches on the protocol. The routes write last error, SCSI status and sense back through the
 * caller's pointers.
 */
#include "storage_library/sysmod/scsiPassThrough.h"

#include <algorithm>
#include <cstring>

#include "platform/windows.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/cissPassThrough.h"
#include "storage_library/sysmod/csmiRequests.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/miniportRequest.h"
#include "storage_library/sysmod/sisWrappedRequest.h"
#include "storage_library/sysmod/transferDirection.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

namespace {

// The sense area appended after the pass-through header; the SCSI route never copies more than
// this into the caller's sense buffer.
constexpr uint32_t SPT_SENSE_SIZE = 32;

// The driver writes sense at SenseInfoOffset inside the same buffer, so the header and the sense
// bytes travel as one block; the assert pins the layout.
struct PassThroughDirectWithSense {
    SCSI_PASS_THROUGH_DIRECT spt;
    unsigned char sense[SPT_SENSE_SIZE];
};
static_assert(sizeof(PassThroughDirectWithSense) == 88);

void setOut(uint32_t* out, uint32_t value)
{
    if (out)
        *out = value;
}

bool cissRoute(uint32_t* lastError, DeviceNode& node, const DeviceIdentity& identity, uint32_t direction,
               const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t dataLength, unsigned char* sense,
               uint32_t senseLength, uint8_t* scsiStatus, uint16_t* commandStatus)
{
    // CISS addresses the device by its 8-byte LUN address; without a valid one the route fails
    // before any request is built.
    if (!identity.lunValid)
        return false;
    MiniportRequest request(true);
    uint16_t status = 0;
    const bool ok = CISSPassThrough(request, node, identity.lunAddress, direction, cdb, cdbLength, 0, data,
                                    dataLength, sense, senseLength, scsiStatus, &status);
    setOut(lastError, request.lastError());
    // Only this route writes commandStatus; the other routes leave the caller's value untouched.
    if (commandStatus)
        *commandStatus = status;
    return ok;
}

// A LUN address that names the SIS controller itself rather than a device
// behind it.
bool namesController(const DeviceIdentity& identity)
{
    const unsigned char* lun = identity.lunAddress;
    // A zero in the low six bits of byte 3, the parent's path in the low six bits of byte 7 and
    // the parent's target in byte 6 mean the address points back at the controller. Example:
    // parentPath 2, parentTarget 5, bytes 3 = 0x40, 7 = 0x02, 6 = 5 gives 0x40 & 0x3F = 0, 0x02 =
    // 2, 5 = 5, so it matches.
    return (lun[3] & 0x3F) == 0 && (lun[7] & 0x3F) == identity.parentPath && lun[6] == identity.parentTarget;
}

bool sisRoute(DeviceNode& node, const DeviceIdentity& identity, uint32_t direction, const unsigned char* cdb,
              uint8_t cdbLength, void* data, uint32_t dataLength, unsigned char* sense, uint32_t senseLength,
              uint8_t* scsiStatus)
{
    uint32_t transferred = 0;
    uint32_t senseReturned = 0;
    uint8_t srbStatus = 0;
    // A device with its own SCSI path, target and LUN is addressed directly; the transferred count
    // and SRB status are dropped on every AACAPI call.
    if (identity.ownIsSCSI)
        return AACAPISCSIRequest(node, identity.path, identity.target, identity.lun, cdbLength, cdb, &transferred,
                                 data, dataLength, direction, &senseReturned, sense, senseLength, scsiStatus,
                                 &srbStatus);
    // Without a LUN address, or with one naming the controller, the request goes to the parent's
    // path, target and LUN; only a device behind the controller gets the wrapped SSP request.
    if (!identity.lunValid || namesController(identity))
        return AACAPISCSIRequest(node, identity.parentPath, identity.parentTarget, identity.parentLun, cdbLength, cdb,
                                 &transferred, data, dataLength, direction, &senseReturned, sense, senseLength,
                                 scsiStatus, &srbStatus);
    return sendWrappedSSPRequest(node, identity, direction, cdb, cdbLength, data, dataLength, sense, senseLength,
                                 scsiStatus);
}

bool csmiRoute(uint32_t* lastError, DeviceNode& node, const CSMIAddress& address, uint32_t direction,
               const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength, unsigned char* sense,
               uint32_t senseLength, uint8_t* scsiStatus)
{
    MiniportRequest request(false);
    const bool ok = CSMISSPPassThrough(request, node, direction, address, cdb, cdbLength, data, dataLength, sense,
                                       senseLength, scsiStatus);
    setOut(lastError, request.lastError());
    return ok;
}

// Direction 0 reads, any value isDataOut accepts writes, and every other value is sent as
// unspecified.
uint8_t sptDataIn(uint32_t direction)
{
    if (direction == 0)
        return SCSI_IOCTL_DATA_IN;
    if (isDataOut(direction))
        return SCSI_IOCTL_DATA_OUT;
    return SCSI_IOCTL_DATA_UNSPECIFIED;
}

bool scsiRoute(uint32_t* lastError, DeviceNode& node, const DeviceIdentity& identity, uint32_t direction,
               const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t dataLength, uint32_t timeout,
               unsigned char* sense, uint32_t& senseLength, uint8_t* scsiStatus)
{
    PassThroughDirectWithSense request{};
    // A CDB longer than the header's Cdb array, or a null buffer behind a non-zero length, fails
    // before the driver is called.
    if (cdbLength > sizeof(request.spt.Cdb) || (cdbLength != 0 && cdb == nullptr) ||
        (dataLength != 0 && data == nullptr))
        return false;
    request.spt.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    // For other identities path, target and LUN stay 0 from the value initialisation of request.
    if (identity.ownIsSCSI) {
        request.spt.PathId = identity.path;
        request.spt.TargetId = identity.target;
        request.spt.Lun = identity.lun;
    }
    request.spt.CdbLength = cdbLength;
    // The driver is always offered the full 32-byte area right after the header, whatever the
    // caller's senseLength.
    request.spt.SenseInfoLength = SPT_SENSE_SIZE;
    request.spt.SenseInfoOffset = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.spt.DataIn = sptDataIn(direction);
    request.spt.DataTransferLength = dataLength;
    request.spt.DataBuffer = data;
    // A time-out of 0 is sent as 1 second rather than 0.
    request.spt.TimeOutValue = timeout == 0 ? 1 : timeout;
    if (cdbLength != 0)
        std::memcpy(request.spt.Cdb, cdb, cdbLength);

    uint32_t returned = 0;
    uint32_t error = 0;
    const bool ok = sendNodeIoControl(node, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request),
                                      sizeof(request), returned, error);
    setOut(lastError, error);
    if (!ok)
        Common::Trace().printf(Common::TRACE_SCSI, "Error Code: 0x%4X", error);
    // The status is copied even when the send failed, so the caller sees whatever the driver left
    // in the header.
    if (scsiStatus)
        *scsiStatus = request.spt.ScsiStatus;
    if (!ok)
        return false;
    // Sense is copied only when the driver returned more than the header, that is, some sense
    // bytes.
    if (returned > sizeof(SCSI_PASS_THROUGH_DIRECT) && sense && senseLength != 0) {
        // A larger caller buffer is zeroed and senseLength cut to 32, so bytes past what came back
        // read 0; senseLength 96 becomes 32.
        if (senseLength > SPT_SENSE_SIZE) {
            std::memset(sense, 0, senseLength);
            senseLength = SPT_SENSE_SIZE;
        }
        std::memcpy(sense, request.sense, returnedPart(returned, sizeof(SCSI_PASS_THROUGH_DIRECT), senseLength));
    }
    // Success needs both the send and a SCSI status of 0, so a CHECK CONDITION returns false with
    // the sense already filled.
    return request.spt.ScsiStatus == 0;
}

} // namespace

uint16_t protocolNumber(const std::string& field)
{
    return static_cast<uint16_t>(Common::toUnsignedShort(field));
}

const char* protocolName(uint16_t protocol)
{
    // Values without a case, such as 6 and PROTOCOL_NONE, are traced as Unknown.
    switch (protocol) {
    case PROTOCOL_CISS: return "CISS";
    case PROTOCOL_CISS_PQI: return "CISS_PQI";
    case PROTOCOL_SIS: return "SIS";
    case PROTOCOL_CSMI: return "CSMI";
    case PROTOCOL_CSMI_PQI: return "CSMI_PQI";
    case PROTOCOL_SCSI: return "SCSI";
    case PROTOCOL_ESX_ZVSA: return "ESXnZVSA";
    case PROTOCOL_ESX_PQI: return "ESXnPQI";
    default: return "Unknown";
    }
}

namespace {

// The identity of the thread's last address, decoded again when the address
// changes (a run of commands goes to one device).
DeviceIdentity identityOf(const std::string& ownId, const std::string& parentId, const std::string& deviceType)
{
    struct Last {
        bool held = false;
        std::string ownId;
        std::string parentId;
        std::string deviceType;
        DeviceIdentity identity;
    };
    // Each thread keeps its own memo, so no lock is needed; held tells an empty memo apart from
    // one whose three strings are empty.
    thread_local Last last;
    // A change in any of the three strings triggers a full decode; the identity is returned by
    // value.
    if (!last.held || last.ownId != ownId || last.parentId != parentId || last.deviceType != deviceType) {
        last.identity = decodeDeviceIdentity(ownId, parentId, deviceType);
        last.ownId = ownId;
        last.parentId = parentId;
        last.deviceType = deviceType;
        last.held = true;
    }
    return last.identity;
}

} // namespace

bool SendSCSIPassThrough(uint32_t* lastError, DeviceNode& node, uint16_t protocol, const std::string& ownId,
                         const std::string& parentId, const std::string& deviceType, uint32_t direction,
                         const unsigned char* cdb, uint8_t cdbLength, void* data, uint32_t& dataLength,
                         uint32_t timeout, unsigned char* sense, uint32_t& senseLength, uint8_t* scsiStatus,
                         uint16_t* commandStatus)
{
    if (!node.IsOpen()) {
        // A closed node reports the node's own last error and nothing is sent.
        setOut(lastError, node.lastError());
        return false;
    }
    const DeviceIdentity identity = identityOf(ownId, parentId, deviceType);
    switch (protocol) {
    case PROTOCOL_CISS:
    case PROTOCOL_CISS_PQI:
        return cissRoute(lastError, node, identity, direction, cdb, cdbLength, data, dataLength, sense, senseLength,
                         scsiStatus, commandStatus);
    case PROTOCOL_SIS:
        return sisRoute(node, identity, direction, cdb, cdbLength, data, dataLength, sense, senseLength, scsiStatus);
    case PROTOCOL_CSMI:
        if (!identity.csmiValid) {
            Common::Trace().printf(Common::TRACE_SCSI, "Invalid or empty CSMI address.");
            return false;
        }
        return csmiRoute(lastError, node, identity.csmi, direction, cdb, cdbLength, data, dataLength, sense,
                         senseLength, scsiStatus);
    case PROTOCOL_CSMI_PQI: {
        CSMIAddress address{};
        // The PQI variant builds its CSMI address from the leading bytes of the LUN address
        // instead of the decoded CSMI address, so csmiValid is not checked here.
        std::memcpy(address.sasAddress, identity.lunAddress, sizeof(address.sasAddress));
        return csmiRoute(lastError, node, address, direction, cdb, cdbLength, data, dataLength, sense, senseLength,
                         scsiStatus);
    }
    case PROTOCOL_SCSI:
        return scsiRoute(lastError, node, identity, direction, cdb, cdbLength, data, dataLength, timeout, sense,
                         senseLength, scsiStatus);
    case PROTOCOL_NONE:
        Common::Trace().printf(Common::TRACE_SCSI, "Invalid device protocol (SPT_NONE) found. Possibly a failed drive.");
        return false;
    // The ESX protocols and unlisted numbers return false without a trace.
    default:
        return false;
    }
}

} // namespace SysMod
} // namespace Core
