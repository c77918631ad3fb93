/*
 * Sends a logical-drive read or write as a SCSI pass-through. CISS and ESX routes get a plain
 * READ(16) or WRITE(16) addressed to the drive. SIS and CSMI PQI routes get the controller's BMIC
 * logical command, addressed to the parent controller and carrying the drive's number.
 * SendLogicalIO opens the node from the address and hands it to SendLogicalIOToNode, which reports
 * success only for a good SCSI status.
 */
#include <cstring>
#include <string>

#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/byteFields.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/deviceIdentity.h"
#include "storage_library/sysmod/scsiPassThrough.h"
#include "storage_library/sysmod/senderFrame.h"
#include "storage_library/sysmod/senderWorkers.h"

namespace Core {
namespace SysMod {

namespace {

constexpr uint32_t LOGICAL_IO_TIMEOUT = 60;

// The logical-drive number a controller knows the drive by.
uint16_t logicalDriveNumber(const std::string& ownId)
{
    const DeviceIdentity identity = decodeDeviceIdentity(ownId, "", "");
    // CISS ids take the first two LUN address bytes, low byte first; BMIC ids parse the text after
    // "BMIC:"; any other id gives drive 0.
    if (startsWith(ownId, "CISS:"))
        return static_cast<uint16_t>(identity.lunAddress[0] | identity.lunAddress[1] << 8);
    if (startsWith(ownId, "BMIC:"))
        return static_cast<uint16_t>(Common::toUnsignedShort(ownId.substr(5)));
    return 0;
}

// READ(16) or WRITE(16).
void buildBlockCdb(const LogicalIORequest& request, uint32_t blocks, unsigned char cdb[16])
{
    // 0x88 reads and 0x8A writes; the LBA fills bytes 2-9 and the block count bytes 10-13,
    // big-endian.
    cdb[0] = request.direction != 0 ? 0x8A : 0x88;
    putBigEndian(cdb, 2, request.lba, 8);
    putBigEndian(cdb, 10, blocks, 4);
}

// The controller's BMIC logical read (0x26, 0x20) or write (0x27, 0x30).
void buildBmicLogicalCdb(const LogicalIORequest& request, uint16_t drive, uint32_t blocks, unsigned char cdb[16])
{
    const bool write = request.direction != 0;
    cdb[0] = write ? 0x27 : 0x26;
    cdb[6] = write ? 0x30 : 0x20;
    cdb[1] = static_cast<unsigned char>(drive & 0xFF);
    cdb[9] = static_cast<unsigned char>(drive >> 8);
    // The drive number is split across bytes 1 and 9. For example, LBA 0x100000010 puts 0x00000010
    // in bytes 2-5 and 0x00000001 in bytes 10-13, and 0x12345 blocks put 0x2345 in bytes 7-8 and
    // 0x0001 in bytes 14-15.
    putBigEndian(cdb, 2, request.lba & 0xFFFFFFFFu, 4);
    putBigEndian(cdb, 10, request.lba >> 32, 4);
    putBigEndian(cdb, 7, blocks & 0xFFFF, 2);
    putBigEndian(cdb, 14, blocks >> 16, 2);
}

} // namespace

bool SendLogicalIOToNode(const TransportAddress& fields, DeviceNode& node, LogicalIORequest& request)
{
    if (!node.IsOpen()) {
        request.lowLevelStatus = node.lastError();
        return false;
    }
    // Fails without setting lowLevelStatus when a transfer has no buffer.
    if (request.dataLength != 0 && request.dataBuffer == nullptr)
        return false;
    const uint32_t blockSize = request.blockSize != 0 ? request.blockSize : 512;
    // Counts whole blocks only, e.g. 1000 bytes at the default 512 give 1 block, while the full
    // 1000 bytes are still passed as the data length.
    const uint32_t blocks = request.dataLength / blockSize;
    const uint32_t direction = request.direction != 0 ? 2 : 0;
    const uint16_t protocol = protocolNumber(fields[TA_PROTOCOL]);
    unsigned char cdb[16] = {};
    std::string ownId = fields[TA_OWN_ID];
    std::string parentId = fields[TA_PARENT_ID];
    std::string deviceType = "LOGICAL_DRIVE";
    switch (protocol) {
    case PROTOCOL_CISS:
    case PROTOCOL_ESX_ZVSA:
    case PROTOCOL_ESX_PQI:
        buildBlockCdb(request, blocks, cdb);
        break;
    case PROTOCOL_SIS:
    case PROTOCOL_CSMI_PQI:
        buildBmicLogicalCdb(request, logicalDriveNumber(ownId), blocks, cdb);
        // The BMIC command goes to the controller, so the controller's id becomes the target id.
        ownId = parentId;
        deviceType = "ARRAY_CONTROLLER";
        break;
    default:
        // "Unhandled protocol number in SendLogicalIOCommand: " + number; not traced.
        return false;
    }
    uint32_t lastError = 0;
    clearStatus(lastError);
    uint32_t dataLength = request.dataLength;
    uint32_t senseLength = 0;
    uint8_t scsiStatus = 0;
    const bool sent = SendSCSIPassThrough(&lastError, node, protocol, ownId, parentId, deviceType, direction, cdb,
                                          sizeof(cdb), request.dataBuffer, dataLength, LOGICAL_IO_TIMEOUT, nullptr,
                                          senseLength, &scsiStatus, nullptr);
    request.lowLevelStatus = lastError;
    // A transfer whose SCSI status is not good has not happened, on any route.
    return sent && scsiStatus == 0;
}

bool SendLogicalIO(const std::string& address, LogicalIORequest& request)
{
    return withDeviceNode(address, request, [&request](const TransportAddress& fields, DeviceNode& node) {
        return SendLogicalIOToNode(fields, node, request);
    });
}

} // namespace SysMod
} // namespace Core
