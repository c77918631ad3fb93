/*
 * Checks that a CDB builder, a transfer direction and a caller's data buffer agree, copies that
 * binding into a library SCSI request record, and sends the record with one retry. The constructor
 * and FillRequest both run CheckBinding, so a builder that has moved to another segment since
 * binding is checked again against the stored buffer length before the record points into the
 * buffer. Send saves the sense and data capacities before the first attempt and restores them
 * before the second. It stops early when the sense data shows the drive rejected the command as
 * illegal.
 */
#include "os_common/hal/command/scsiRequestSupport.h"

#include <cstring>

#include "os_common/hal/command/scsiCdbBuilders.h"
#include "storage_library/commands/scsiDevice.h"

namespace hal {

namespace {

// Status and sense codes from the SCSI standard, used to tell a refused command apart from other
// failures.
constexpr uint8_t SCSI_STATUS_CHECK_CONDITION = 0x02;
constexpr uint8_t SENSE_KEY_ILLEGAL_REQUEST = 0x05;
constexpr uint8_t ASC_INVALID_COMMAND_OPERATION_CODE = 0x20;
constexpr uint8_t ASC_INVALID_FIELD_IN_CDB = 0x24;

// True when the command is one that moves no data: WRITE BUFFER in mode 0Fh
// (activate deferred microcode), or anything bound without a direction.
bool TransfersNoData(const CDBInterface& builder, int32_t direction)
{
    // A command bound without a direction moves no data, whatever its opcode.
    if (direction == SCSI_DIRECTION_NONE) {
        return true;
    }
    // The mode is read only through a buffer builder, so opcode 3Bh from any other builder type
    // counts as a data command.
    const auto* buffer = dynamic_cast<const ReadWriteBufferBase*>(&builder);
    return builder.GetOpcode() == WriteBuffer::OPCODE && buffer != nullptr && buffer->GetMode() == 0x0F;
}

// The drive refused the command itself (unknown opcode or a bad CDB field):
// sending it again cannot help. Only sense bytes actually returned are read.
bool DriveRefusedCommand(const Interface::SysMod::Command::SCSIRequest& request, uint32_t senseCapacity)
{
    // Only CHECK CONDITION with a sense buffer has sense data worth reading.
    if (request.scsiStatus != SCSI_STATUS_CHECK_CONDITION || request.senseBuffer == nullptr) {
        return false;
    }
    // Reads no more than the smaller of the reported length and the capacity; for example, 18
    // reported with a capacity of 32 reads 18 bytes.
    const uint32_t returned = request.senseLength < senseCapacity ? request.senseLength : senseCapacity;
    const unsigned char* sense = request.senseBuffer;
    if (returned == 0) {
        return false;
    }
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    // The response code, without its valid bit, picks the layout: 70h and 71h are fixed format,
    // 72h and 73h are descriptor format.
    switch (sense[0] & 0x7F) {
    case 0x70:
    case 0x71:
        // Fixed format keeps the ASCQ at byte 13, so at least 14 bytes must have come back.
        if (returned <= 13) {
            return false;
        }
        key = sense[2] & 0x0F;
        asc = sense[12];
        ascq = sense[13];
        break;
    case 0x72:
    case 0x73:
        // Descriptor format keeps the key, ASC and ASCQ in bytes 1 to 3, so 4 bytes are needed.
        if (returned <= 3) {
            return false;
        }
        key = sense[1] & 0x0F;
        asc = sense[2];
        ascq = sense[3];
        break;
    default:
        return false;
    }
    // Only an illegal request with ASC 20h or 24h and qualifier 0 counts as refused; any other
    // sense lets Send try again.
    return key == SENSE_KEY_ILLEGAL_REQUEST &&
           (asc == ASC_INVALID_COMMAND_OPERATION_CODE || asc == ASC_INVALID_FIELD_IN_CDB) && ascq == 0;
}

} // namespace

SCSIRequestSupport::SCSIRequestSupport(CDBInterface* builder, int32_t direction, unsigned char* dataBuffer,
                                       uint64_t bufferLength)
    : builder(builder), dataBuffer(dataBuffer), direction(direction), bufferLength(bufferLength)
{
    // A binding that fails the checks makes construction throw.
    CheckBinding();
}

void SCSIRequestSupport::CheckBinding() const
{
    if (builder == nullptr || builder->GetCdb() == nullptr) {
        VELA_THROW(NullCDBPointerException);
    }
    const uint32_t cdbLength = builder->GetCdbLength();
    // This range also lets FillRequest store the length in a single byte.
    if (cdbLength < 6 || cdbLength > 16) {
        VELA_THROW_DETAIL(InvalidCDBSizeException, "CDB size must be between 6 and 16 bytes\n");
    }
    const uint64_t length = builder->GetDataLength();
    const uint64_t offset = builder->GetDataOffset();
    // A no-data command must bring neither a buffer nor a segment; for example, WRITE BUFFER in
    // mode 0Fh with a nonzero offset throws.
    if (TransfersNoData(*builder, direction)) {
        if (dataBuffer != nullptr || bufferLength != 0) {
            VELA_THROW(DataBufferUnsupportedException);
        }
        if (length != 0) {
            VELA_THROW(SegmentSizeNonZeroException);
        }
        if (offset != 0) {
            VELA_THROW(SegmentOffsetNonZeroException);
        }
    } else {
        if (dataBuffer == nullptr) {
            VELA_THROW(DataBufferRequiredException);
        }
        if (length == 0) {
            VELA_THROW(SegmentSizeZeroException);
        }
        // Written so that offset + length cannot wrap.
        if (length > bufferLength || offset > bufferLength - length) {
            // With bufferLength 4096 and length 1024, offsets up to 3072 pass and 3073 lands here.
            VELA_THROW(BufferOverRunException);
        }
    }
}

void SCSIRequestSupport::FillRequest(Interface::SysMod::Command::SCSIRequest& request, unsigned char* senseBuffer,
                                     uint32_t senseLength) const
{
    // A sense buffer and its length must come together, and they may not replace a buffer the
    // record already has.
    if (senseBuffer != nullptr) {
        if (senseLength == 0) {
            VELA_THROW(BadSenseBufferOrSizeException);
        }
        if (request.senseBuffer != nullptr) {
            VELA_THROW(UnneededSenseBufferException);
        }
    } else if (senseLength != 0) {
        VELA_THROW(BadSenseBufferOrSizeException);
    }
    // Runs again because the builder may have moved on since construction; if it throws, nothing
    // has been written to the record yet.
    CheckBinding();

    // If no buffer is given, the record's own sense buffer and length stay as they are.
    if (senseBuffer != nullptr) {
        request.senseBuffer = senseBuffer;
        request.senseLength = senseLength;
    }
    request.direction = static_cast<Interface::SysMod::Command::EnTransferDirection>(direction);
    request.timeout = TIMEOUT_SECONDS;
    request.cdb = builder->GetCdb();
    // CheckBinding has held the length to at most 16, so it fits in a byte.
    request.cdbLength = static_cast<uint8_t>(builder->GetCdbLength());
    const uint64_t length = builder->GetDataLength();
    // For a no-data command, the record's data pointer and length are left as they were.
    if (length != 0) {
        request.dataBuffer = dataBuffer + builder->GetDataOffset();
        request.dataLength = static_cast<uint32_t>(length);
    }
}

ScsiCommandBase::ScsiCommandBase(CDBInterface* builder, int32_t direction, unsigned char* dataBuffer,
                                 uint64_t bufferLength)
    : ScsiCommand(), SCSIRequestSupport(builder, direction, dataBuffer, bufferLength)
{
    // Gives the library command the same timeout that FillRequest writes into the record.
    setTimeout(TIMEOUT_SECONDS);
}

bool ScsiCommandBase::send(SCSIDevice& device)
{
    return Send(device);
}

bool ScsiCommandBase::Send(SCSIDevice& device)
{
    auto& request = getRequest();
    // The transport shortens the sense and data lengths to what it returned;
    // each attempt offers the whole buffers again.
    const uint32_t senseCapacity = request.senseLength;
    const uint32_t dataCapacity = request.dataLength;
    // At most two attempts are made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            if (request.senseBuffer != nullptr) {
                // Clears sense left over from the failed attempt, so the second attempt reads only
                // new data.
                std::memset(request.senseBuffer, 0, senseCapacity);
            }
            request.senseLength = senseCapacity;
            request.dataLength = dataCapacity;
            // Zeroes the status fields so results of the failed attempt cannot be read as this
            // one's.
            request.lowLevelStatus = 0;
            request.commandStatus = 0;
            request.scsiStatus = 0;
        }
        if (device.send(*this)) {
            return true;
        }
        // A drive that rejects the command as illegal would reject it again, so no retry is made.
        if (DriveRefusedCommand(request, senseCapacity)) {
            return false;
        }
    }
    return false;
}

} // namespace hal
