/*
 * Implements the shared base of deferred-update instructions: it holds the common fields and one
 * record buffer per instruction, allocated on first use, which subclasses fill in Serialize after
 * WriteCommon has put the tag and the common fields at fixed byte offsets.
 */
#include "os_common/flash/muvra/muvraInstruction.h"

#include <cstring>
#include <new>

namespace VelaComponent {

VCMuvra::InstructionInterface::InstructionInterface(uint8_t tag)
    : bTimeout(0), wFlags(0), dwDataOffset(0), dwDataLength(0), wRepeatCount(0), wRepeatDelay(0), tag(tag)
{
}

VCMuvra::InstructionInterface::~InstructionInterface() = default;

void VCMuvra::InstructionInterface::Clear()
{
    bTimeout = 0;
    wFlags = 0;
    dwDataOffset = 0;
    dwDataLength = 0;
    wRepeatCount = 0;
    wRepeatDelay = 0;
}

unsigned char* VCMuvra::InstructionInterface::PrepareRecord()
{
    if (!record) {
        record.reset(new (std::nothrow) unsigned char[Ddff::kInstructionSize]);
        if (!record) {
            return nullptr;
        }
    }
    // The record is zeroed on every call, so bytes that no writer touches, such as offsets 4 to 7
    // that WriteCommon skips, stay zero in each serialisation.
    std::memset(record.get(), 0, Ddff::kInstructionSize);
    return record.get();
}

void VCMuvra::InstructionInterface::WriteCommon(unsigned char* out) const
{
    out[0] = tag;
    out[1] = bTimeout;
    Ddff::Store16(out + 2, wFlags);
    Ddff::Store32(out + 8, dwDataOffset);
    Ddff::Store32(out + 12, dwDataLength);
    Ddff::Store16(out + 16, wRepeatCount);
    Ddff::Store16(out + 18, wRepeatDelay);
}

} // namespace VelaComponent
