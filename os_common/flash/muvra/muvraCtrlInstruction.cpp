/*
 * Builds a controller ('C') instruction of a deferred-update image: one command byte plus up to 15
 * parameter bytes, where bCommandLength counts the command byte and every parameter byte in use.
 * SetCommand, AddParameter and ClearParameters keep that count in step, and Serialize copies the
 * fields into the 40-byte record the base prepares. Without a command, the instruction has size 0
 * and serializes to null.
 */
#include "os_common/flash/muvra/muvraCtrlInstruction.h"

#include <cstring>

namespace VelaComponent {

VCMuvra::CtrlInstruction::CtrlInstruction()
    : InstructionInterface(Ddff::kCtrlTag), bCommandLength(0), bCommand(0), bParameters(), parameterCount(0)
{
}

VCMuvra::CtrlInstruction::~CtrlInstruction() = default;

uint32_t VCMuvra::CtrlInstruction::GetSize() const
{
    return bCommand != 0 ? Ddff::kInstructionSize : 0;
}

const unsigned char* VCMuvra::CtrlInstruction::Serialize()
{
    if (bCommand == 0) {
        return nullptr;
    }
    unsigned char* out = PrepareRecord();
    if (out == nullptr) {
        VELA_THROW_DETAIL(InstructionInterface::FailedAllocMemoryException,
                          "Memory allocation for Muvra controller instruction failed.\n");
    }
    WriteCommon(out);
    out[offsetof(DDFF_CTRL_INST, bCommandLength)] = bCommandLength;
    out[offsetof(DDFF_CTRL_INST, bCommand)] = bCommand;
    std::memcpy(out + offsetof(DDFF_CTRL_INST, bParameters), bParameters, sizeof(bParameters));
    return out;
}

void VCMuvra::CtrlInstruction::Clear()
{
    InstructionInterface::Clear();
    ClearCommand();
    ReleaseRecord();
}

void VCMuvra::CtrlInstruction::SetCommand(uint8_t code)
{
    if (code == 0) {
        VELA_THROW_DETAIL(InvalidCtrlCmdCodeException, "Nonzero command code expected\n");
    }
    if (bCommand == 0) {
        // The length gains the command byte only for the first command; changing the command keeps
        // that byte and drops the parameters. Example: SetCommand(1) then AddParameter(500) gives
        // length 3, and a later SetCommand(2) gives length 1.
        ++bCommandLength;  // the command byte
    } else if (bCommand != code) {
        ClearParameters();
    }
    bCommand = code;
}

void VCMuvra::CtrlInstruction::ClearCommand()
{
    bCommandLength = 0;
    bCommand = 0;
    std::memset(bParameters, 0, sizeof(bParameters));
    parameterCount = 0;
}

void VCMuvra::CtrlInstruction::ClearParameters()
{
    if (parameterCount != 0) {
        std::memset(bParameters, 0, sizeof(bParameters));
        bCommandLength = static_cast<uint8_t>(bCommandLength - parameterCount);
        parameterCount = 0;
    }
}

void VCMuvra::CtrlInstruction::AddParameter(uint16_t value)
{
    // Each parameter takes 2 bytes, so after seven parameters (14 bytes) only 1 byte is left and
    // an eighth throws.
    const uint32_t free = kMaxParameterBytes - parameterCount;
    if (free < sizeof(value)) {
        VELA_THROW_DETAIL(MaxParametersException,
                          "Cannot add " << static_cast<unsigned>(sizeof(value)) << "bytes. Only" << free
                                        << " bytes left\n");
    }
    Ddff::Store16(bParameters + parameterCount, value);
    parameterCount += sizeof(value);
    bCommandLength = static_cast<uint8_t>(bCommandLength + sizeof(value));
}

VCMuvra::CtrlSleepInstruction::CtrlSleepInstruction(uint16_t milliseconds)
{
    // Command plus one millisecond parameter, which gives a length of 3.
    SetCommand(Ddff::kCtrlSleep);
    AddParameter(milliseconds);
}

VCMuvra::CtrlBusDeviceResetInstruction::CtrlBusDeviceResetInstruction()
{
    SetCommand(Ddff::kCtrlBusDeviceReset);
}

} // namespace VelaComponent
