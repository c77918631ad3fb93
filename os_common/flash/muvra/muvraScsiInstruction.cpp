/*
 * Builds SCSI instruction records: a CDB of 6 to 16 bytes plus expected sense values, written by
 * Serialize after the common fields at the DDFF_SCSI_INST offsets. The subclasses preset timeout,
 * flags and repeat values, and all but WriteBufferInstruction copy their CDB from a hal builder
 * member, which is constructed before the constructor body that reads it.
 */
#include "os_common/flash/muvra/muvraScsiInstruction.h"

#include <cstring>

namespace VelaComponent {

namespace {
const uint8_t kScsiTimeout = 60;
const uint32_t kDataOutFlag = 0x04;
const uint16_t kRepeatCount = 120;
const uint16_t kRepeatDelay = 500;
} // namespace

VCMuvra::ScsiInstruction::ScsiInstruction()
    : InstructionInterface(Ddff::kScsiTag), dwSCSIParameterFlags(0), bKey(0), bASC(0), bASCQ(0), bCDB(),
      bCDBLength(0)
{
}

VCMuvra::ScsiInstruction::~ScsiInstruction() = default;

void VCMuvra::ScsiInstruction::SetCdb(const unsigned char* cdb, uint32_t length)
{
    if (cdb == nullptr) {
        VELA_THROW_DETAIL(InvalidScsiCdbException, "Non-null scsi cdb expected\n");
    }
    if (length < kMinCdbLength || length > kMaxCdbLength) {
        VELA_THROW_DETAIL(InvalidScsiCdbSizeException,
                          "scsi cdb length should be between " << kMinCdbLength << " and " << kMaxCdbLength << "\n");
    }
    // Zeroing first means a 6-byte CDB set after a 10-byte one leaves bytes 6 to 15 zero, not the
    // old command's bytes.
    std::memset(bCDB, 0, sizeof(bCDB));
    std::memcpy(bCDB, cdb, length);
    bCDBLength = static_cast<uint8_t>(length);
}

uint32_t VCMuvra::ScsiInstruction::GetSize() const
{
    return bCDBLength != 0 ? Ddff::kInstructionSize : 0;
}

const unsigned char* VCMuvra::ScsiInstruction::Serialize()
{
    // Without a CDB the instruction counts as incomplete: GetSize is 0 and no record is built.
    if (bCDBLength == 0) {
        return nullptr;
    }
    unsigned char* out = PrepareRecord();
    if (out == nullptr) {
        VELA_THROW_DETAIL(InstructionInterface::FailedAllocMemoryException,
                          "Memory allocation for Muvra scsi instruction failed.\n");
    }
    WriteCommon(out);
    Ddff::Store32(out + offsetof(DDFF_SCSI_INST, dwSCSIParameterFlags), dwSCSIParameterFlags);
    out[offsetof(DDFF_SCSI_INST, bKey)] = bKey;
    out[offsetof(DDFF_SCSI_INST, bASC)] = bASC;
    out[offsetof(DDFF_SCSI_INST, bASCQ)] = bASCQ;
    out[offsetof(DDFF_SCSI_INST, bCDBLength)] = bCDBLength;
    // Only bCDBLength bytes are copied; the rest of the CDB area keeps the zeros from
    // PrepareRecord.
    std::memcpy(out + offsetof(DDFF_SCSI_INST, bCDB), bCDB, bCDBLength);
    return out;
}

void VCMuvra::ScsiInstruction::ClearCdb()
{
    std::memset(bCDB, 0, sizeof(bCDB));
    // The common fields are kept; only Clear resets those as well.
    bCDBLength = 0;
    bKey = 0;
    bASC = 0;
    bASCQ = 0;
    dwSCSIParameterFlags = 0;
}

void VCMuvra::ScsiInstruction::Clear()
{
    InstructionInterface::Clear();
    ClearCdb();
    // Dropping the record makes the next Serialize allocate a fresh one.
    ReleaseRecord();
}

VCMuvra::WriteBufferInstruction::WriteBufferInstruction()
{
    // No CDB is set here, so Serialize returns null until the caller calls SetCdb.
    bTimeout = kScsiTimeout;
    wFlags = 0;
    dwSCSIParameterFlags = kDataOutFlag;
}

VCMuvra::RequestSenseInstruction::RequestSenseInstruction()
{
    bTimeout = kScsiTimeout;
    wFlags = 1;
    SetCdb(builder.GetCdb(), builder.GetCdbLength());
    // The allocation length of the CDB: no sense data is transferred.
    dwDataLength = builder.GetCdb()[4];
    dwDataOffset = 0;
}

VCMuvra::StartStopUnitInstruction::StartStopUnitInstruction() : builder(false)
{
    bTimeout = kScsiTimeout;
    wFlags = 1;
    wRepeatCount = kRepeatCount;
    wRepeatDelay = kRepeatDelay;
    SetCdb(builder.GetCdb(), builder.GetCdbLength());
}

VCMuvra::TestUnitReadyInstruction::TestUnitReadyInstruction()
{
    bTimeout = kScsiTimeout;
    wFlags = 1;
    wRepeatCount = kRepeatCount;
    wRepeatDelay = kRepeatDelay;
    SetCdb(builder.GetCdb(), builder.GetCdbLength());
}

} // namespace VelaComponent
