// SCSI instructions of a deferred-update image.
#pragma once

#include "os_common/flash/muvra/muvraInstruction.h"
#include "os_common/hal/command/scsiCdbBuilders.h"

#include <cstdint>

namespace VelaComponent {

class VCMuvra::ScsiInstruction : public VCMuvra::InstructionInterface {
public:
    VELA_EXCEPTION_CLASS(InvalidScsiCdbException, RuntimeExceptionBase, "Invalid cdb.");
    VELA_EXCEPTION_CLASS(InvalidScsiCdbSizeException, RuntimeExceptionBase, "Invalid cdb size.");

    static constexpr uint32_t kMinCdbLength = 6;
    static constexpr uint32_t kMaxCdbLength = 16;

    ScsiInstruction();
    ~ScsiInstruction() override;

    const unsigned char* Serialize() override;
    uint32_t GetSize() const override;
    void Clear() override;
    virtual void ClearCdb();

    // Copies length (6..16) bytes; the rest of the 16 bytes becomes zero.
    void SetCdb(const unsigned char* cdb, uint32_t length);
    const unsigned char* GetCdb() const { return bCDB; }
    uint32_t GetCdbLength() const { return bCDBLength; }

    uint32_t dwSCSIParameterFlags;
    uint8_t bKey;
    uint8_t bASC;
    uint8_t bASCQ;

private:
    uint8_t bCDB[kMaxCdbLength];
    uint8_t bCDBLength;
};

// One WRITE BUFFER command; the caller sets the CDB and the data slice.
class VCMuvra::WriteBufferInstruction : public VCMuvra::ScsiInstruction {
public:
    WriteBufferInstruction();
};

// REQUEST SENSE without data.
class VCMuvra::RequestSenseInstruction : public VCMuvra::ScsiInstruction {
public:
    RequestSenseInstruction();

private:
    hal::RequestSense builder;
};

// START STOP UNIT (START), repeated up to 120 times 500 apart.
class VCMuvra::StartStopUnitInstruction : public VCMuvra::ScsiInstruction {
public:
    StartStopUnitInstruction();

private:
    hal::StartStopUnit builder;
};

// TEST UNIT READY, repeated up to 120 times 500 apart.
class VCMuvra::TestUnitReadyInstruction : public VCMuvra::ScsiInstruction {
public:
    TestUnitReadyInstruction();

private:
    hal::TestUnitReady builder;
};

} // namespace VelaComponent
