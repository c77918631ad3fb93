// Controller instructions of a deferred-update image.
#pragma once

#include "os_common/flash/muvra/muvraInstruction.h"

#include <cstdint>

namespace VelaComponent {

class VCMuvra::CtrlInstruction : public VCMuvra::InstructionInterface {
public:
    VELA_EXCEPTION_CLASS(InvalidCtrlCmdCodeException, RuntimeExceptionBase, "Invalid Controller command code");
    VELA_EXCEPTION_CLASS(MaxParametersException, RuntimeExceptionBase, "Will exceed maximum parameters limit");

    static constexpr uint32_t kMaxParameterBytes = 15;

    CtrlInstruction();
    ~CtrlInstruction() override;

    const unsigned char* Serialize() override;
    uint32_t GetSize() const override;
    void Clear() override;
    // Sets the command (non-zero); a different command drops the parameters.
    virtual void SetCommand(uint8_t code);
    virtual void ClearCommand();
    virtual void ClearParameters();

    // Appends a 16-bit little-endian parameter.
    void AddParameter(uint16_t value);

    uint8_t GetCommand() const { return bCommand; }
    uint8_t GetCommandLength() const { return bCommandLength; }
    uint32_t GetParameterCount() const { return parameterCount; }
    const uint8_t* GetParameters() const { return bParameters; }

private:
    uint8_t bCommandLength;
    uint8_t bCommand;
    uint8_t bParameters[kMaxParameterBytes];
    uint32_t parameterCount;
};

// Pause of the given number of milliseconds.
class VCMuvra::CtrlSleepInstruction : public VCMuvra::CtrlInstruction {
public:
    explicit CtrlSleepInstruction(uint16_t milliseconds);
};

// Bus device reset of the drive.
class VCMuvra::CtrlBusDeviceResetInstruction : public VCMuvra::CtrlInstruction {
public:
    CtrlBusDeviceResetInstruction();
};

} // namespace VelaComponent
