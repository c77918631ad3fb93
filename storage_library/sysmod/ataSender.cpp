/*
 * Sends an ATA command over one of three routes, which SendATAToNode chooses from the address
 * fields. An own id starting with CISS or CSMI sends an ATA PASS-THROUGH(16) CDB as a SCSI request
 * through the controller. An empty own id with a SCSI bus type sends the same CDB by SCSI
 * pass-through to the disk. Every other empty-id case uses ATA pass-through direct, and any other
 * non-empty own id fails. Both CDB routes ask for CHECK CONDITION and read the returned ATA
 * registers from the sense data, in descriptor or fixed format.
 */
#include <algorithm>
#include <cstring>

#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/senderFrame.h"
#include "storage_library/sysmod/senderWorkers.h"

namespace Core {
namespace SysMod {

namespace {

using Interface::SysMod::Command::ATAReturnedRegisters;
using Interface::SysMod::Command::EnTransferDirection;

// 64 sense bytes hold the ATA Status Return descriptor, which ends at byte 21.
constexpr uint32_t ATA_SENSE_SIZE = 64;
constexpr size_t ATA_STATUS_RETURN_END = 22; // sense bytes 11..21

bool isDescriptorSense(const unsigned char* sense, uint32_t length)
{
    const uint8_t code = sense[0] & 0x7F;
    // Descriptor-format sense whose first descriptor, at byte 8, is the ATA Status Return (code
    // 09h, additional length 0Ch), with at least 22 bytes present.
    return (code == 0x72 || code == 0x73) && length >= ATA_STATUS_RETURN_END && sense[7] != 0 && sense[8] == 0x09 &&
           sense[9] == 0x0C;
}

bool isFixedSense(const unsigned char* sense, uint32_t length)
{
    const uint8_t code = sense[0] & 0x7F;
    // Fixed-format sense needs at least 7 bytes for the registers at bytes 3 to 6.
    return (code == 0x70 || code == 0x71) && length >= 7;
}

// The returned registers and response code, taken from the sense data of an
// ATA PASS-THROUGH command.
void takeRegistersFromSense(ATARequest& request, const unsigned char* sense, uint32_t length)
{
    ATAReturnedRegisters& r = request.returnedRegisters;
    std::memset(&r, 0, sizeof(r));
    // The raw byte 0 is kept, valid bit included. An empty sense gives 0.
    request.senseResponseCode = length != 0 ? sense[0] : 0;
    if (isDescriptorSense(sense, length)) {
        // For descriptor sense, the registers are copied as one block from byte 11 in
        // returnedRegisters' field order.
        std::memcpy(&r, sense + 11, sizeof(r));
    } else if (isFixedSense(sense, length)) {
        // For fixed sense, the information field (bytes 3 to 6) holds error, status, device and
        // count.
        r.error = sense[3];
        r.status = sense[4];
        r.device = sense[5];
        r.count7_0 = sense[6];
        // The LBA bytes come from command-specific information (bytes 8 to 11) only when the
        // additional length exceeds 3 and 12 bytes are present.
        if (sense[7] > 3 && length >= 12) {
            r.lba47_40 = sense[8];
            r.lba23_16 = sense[9];
            r.lba15_8 = sense[10];
            r.lba7_0 = sense[11];
        }
    }
}

// Sends the ATA PASS-THROUGH CDB as a SCSI request through the routes of a
// controller or a CSMI adapter.
bool sendThroughController(const TransportAddress& fields, DeviceNode& node, ATARequest& request)
{
    unsigned char cdb[16];
    BuildATAPassThrough16(request, cdb, sizeof(cdb));
    unsigned char sense[ATA_SENSE_SIZE] = {};
    SCSIRequest scsi{};
    scsi.direction = request.direction;
    scsi.timeout = request.timeout;
    scsi.cdb = cdb;
    scsi.cdbLength = sizeof(cdb);
    scsi.dataBuffer = request.dataBuffer;
    scsi.dataLength = request.dataLength;
    scsi.senseBuffer = sense;
    scsi.senseLength = sizeof(sense);
    const bool sent = SendSCSIToNode(fields, node, scsi);
    request.scsiStatus = scsi.scsiStatus;
    request.lowLevelStatus = scsi.lowLevelStatus;
    // The CDB asks for CHECK CONDITION with the ATA registers in the sense data.
    const bool ok = sent && scsi.scsiStatus != 0 && IsATAStatusGood(sense, sizeof(sense));
    if (request.outputBuffer && request.outputLength != 0)
        std::memcpy(request.outputBuffer, sense, std::min<uint32_t>(request.outputLength, sizeof(sense)));
    takeRegistersFromSense(request, sense, sizeof(sense));
    return ok;
}

// Sends the ATA PASS-THROUGH CDB to a disk through SCSI pass-through direct.
bool sendThroughDisk(const TransportAddress& fields, DeviceNode& node, ATARequest& request)
{
    unsigned char cdb[16];
    BuildATAPassThrough16(request, cdb, sizeof(cdb));
    unsigned char sense[ATA_SENSE_SIZE] = {};
    uint32_t senseLength = sizeof(sense);
    uint32_t dataLength = request.dataLength;
    uint32_t lastError = 0;
    clearStatus(lastError);
    uint8_t scsiStatus = 0;
    const bool sent = SendSCSIPassThrough(&lastError, node, PROTOCOL_SCSI, fields[TA_OWN_ID], fields[TA_PARENT_ID],
                                          fields[TA_DEVICE_TYPE], static_cast<uint32_t>(request.direction), cdb,
                                          sizeof(cdb), request.dataBuffer, dataLength, request.timeout, sense,
                                          senseLength, &scsiStatus, nullptr);
    request.scsiStatus = scsiStatus;
    request.lowLevelStatus = lastError;
    if (request.outputBuffer && request.outputLength != 0)
        std::memcpy(request.outputBuffer, sense, std::min(request.outputLength, senseLength));
    takeRegistersFromSense(request, sense, senseLength);
    // A translating driver answers the CDB's CHECK CONDITION with the ATA
    // registers; that is the command's success when their status is good.
    return sent || (lastError == 0 && scsiStatus == 2 && IsATAStatusGood(sense, senseLength));
}

bool sendDirect(DeviceNode& node, ATARequest& request)
{
    uint32_t lastError = 0;
    clearStatus(lastError);
    const bool ok = ATAPassThroughDirect(&lastError, node, static_cast<uint32_t>(request.direction),
                                         reinterpret_cast<const unsigned char*>(&request.previousTaskFile),
                                         reinterpret_cast<const unsigned char*>(&request.currentTaskFile),
                                         request.dataBuffer, request.dataLength, request.timeout,
                                         request.outputBuffer, request.outputLength);
    // Zeroed because this route has no SCSI status.
    request.scsiStatus = 0;
    request.lowLevelStatus = lastError;
    return ok;
}

} // namespace

bool BuildATAPassThrough16(const ATARequest& request, unsigned char* cdb, uint32_t size)
{
    if (cdb == nullptr || size != 16)
        return false;
    std::memset(cdb, 0, size);
    const uint32_t direction = static_cast<uint32_t>(request.direction);
    uint8_t protocol = 3; // non-data
    if (direction == static_cast<uint32_t>(EnTransferDirection::In))
        protocol = 4; // PIO data-in
    else if (direction == static_cast<uint32_t>(EnTransferDirection::Out) ||
             direction == static_cast<uint32_t>(EnTransferDirection::InOut))
        protocol = 5; // PIO data-out
    // The block count is the data length in 512-byte sectors and is used only where the task file
    // leaves a count at 0. Example: 4096 bytes give 8, so cdb[5] = 0 and cdb[6] = 8.
    const uint32_t blocks = request.dataLength / 512;
    const auto& previous = request.previousTaskFile;
    const auto& current = request.currentTaskFile;
    cdb[0] = 0x85;
    // The low bit is EXTEND, which marks a 48-bit command.
    cdb[1] = static_cast<unsigned char>(protocol << 1 | 1);
    // Both values set CK_COND, BYT_BLOK and T_LENGTH (the count field). 0x2E adds T_DIR (from the
    // device) for direction 0.
    cdb[2] = direction == 0 ? 0x2E : 0x26;
    cdb[3] = previous.features;
    cdb[4] = current.features;
    cdb[5] = previous.count != 0 ? previous.count : static_cast<unsigned char>(blocks >> 8);
    cdb[6] = current.count != 0 ? current.count : static_cast<unsigned char>(blocks);
    cdb[7] = previous.lbaLow;
    cdb[8] = current.lbaLow;
    cdb[9] = previous.lbaMid;
    cdb[10] = current.lbaMid;
    cdb[11] = previous.lbaHigh;
    cdb[12] = current.lbaHigh;
    cdb[13] = current.device;
    cdb[14] = current.command;
    return true;
}

bool IsATAStatusGood(const unsigned char* sense, uint32_t length)
{
    if (sense == nullptr || length == 0)
        return false;
    // In descriptor sense, byte 21 is the status register; bit 0 is its ERR bit.
    if (isDescriptorSense(sense, length))
        return (sense[21] & 0x01) == 0;
    // In fixed sense, byte 4 carries the status register.
    if ((sense[0] & 0x7F) == 0x70 || (sense[0] & 0x7F) == 0x71)
        return length >= 5 && (sense[4] & 0x01) == 0;
    // Any other format counts as good only when byte 0 is zero, as in an untouched zero-filled
    // buffer.
    return sense[0] == 0;
}

bool SendATAToNode(const TransportAddress& fields, DeviceNode& node, ATARequest& request)
{
    const std::string& ownId = fields[TA_OWN_ID];
    // The prefix check comes before the empty check, so CISS and CSMI ids never reach the disk or
    // direct routes.
    if (startsWith(ownId, "CISS") || startsWith(ownId, "CSMI"))
        return sendThroughController(fields, node, request);
    if (!ownId.empty())
        return false;
    const std::string& busType = fields[TA_BUS_TYPE];
    if (busType == "SCSI" || busType == "SCSIPT")
        return sendThroughDisk(fields, node, request);
    return sendDirect(node, request);
}

bool SendATACommand(const std::string& address, ATARequest& request)
{
    // The fields and node that withDeviceNode supplies for the address are routed by
    // SendATAToNode.
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        return SendATAToNode(fields, node, request);
    });
}

} // namespace SysMod
} // namespace Core
