// One instruction of a deferred-update image: a 40-byte record that the
// controller executes against the drive ('S', a SCSI command) or itself
// ('C', a controller action such as a pause or a bus reset).
#pragma once

#include "os_common/flash/muvra/vcMuvra.h"

#include <cstdint>
#include <memory>

namespace VelaComponent {

class VCMuvra::InstructionInterface {
public:
    VELA_EXCEPTION_CLASS(FailedAllocMemoryException, RuntimeExceptionBase, "Memory allocation failed");

    explicit InstructionInterface(uint8_t tag);
    virtual ~InstructionInterface();
    InstructionInterface(const InstructionInterface&) = delete;
    InstructionInterface& operator=(const InstructionInterface&) = delete;

    // Fills and returns the record (GetSize bytes, owned by the instruction),
    // or null while the instruction is incomplete.
    virtual const unsigned char* Serialize() = 0;
    // 40 when complete, else 0.
    virtual uint32_t GetSize() const = 0;
    // Zeroes the common fields; the tag stays.
    virtual void Clear();

    uint8_t GetTag() const { return tag; }

    // Fields common to both kinds of record.
    uint8_t bTimeout;
    uint16_t wFlags;
    uint32_t dwDataOffset;  // from the start of the data area
    uint32_t dwDataLength;
    uint16_t wRepeatCount;
    uint16_t wRepeatDelay;

protected:
    // The zeroed record buffer, allocated on first use; null when the
    // allocation fails.
    unsigned char* PrepareRecord();
    // Writes the tag and the common fields into the record.
    void WriteCommon(unsigned char* record) const;
    void ReleaseRecord() { record.reset(); }

private:
    const uint8_t tag;
    std::unique_ptr<unsigned char[]> record;
};

} // namespace VelaComponent
