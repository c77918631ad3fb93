// Controller commands whose class fixes request fields of its own: pages of
// the encryption and online-firmware-activation senses, the I2C and MCTP
// information, the cache pages, the monitor statistics and sensor senses,
// and the power and feature-page reads.
#pragma once

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"

// A command whose send always addresses one page (target).
template <class Command, uint32_t Target>
class FixedTargetCommand : public Command {
public:
    FixedTargetCommand() : Command(Target, 0, 0) {}
    ~FixedTargetCommand() override = default;

protected:
    bool send(BMICDevice& device) override
    {
        this->m_target = Target;
        return Command::send(device);
    }
};

// Encryption sense (opcode 1Eh) of page N.
template <class Command, class Trait, uint32_t N>
using SenseEncryptionClass = FixedTargetCommand<Command, N>;

// Online-firmware-activation page N (opcode D4h).
template <class Command, class Trait, uint32_t N>
using SenseOFAClass = FixedTargetCommand<Command, N>;

typedef SenseOFAClass<SenseControllerCommand<SenseOFAValidateTrait>, SenseOFAValidateTrait, 1> SenseOFAValidate;
typedef SenseOFAClass<SenseControllerCommand<SenseOFAInitiateStatusTrait>, SenseOFAInitiateStatusTrait, 3>
    SenseOFAInitiateStatus;

// Starts an activation: page 2, sent and answered in one buffer.
class SetOFAInitiate : public SenseOFAClass<SenseControllerCommand<SetOFAInitiateTrait>, SetOFAInitiateTrait, 2> {
public:
    SetOFAInitiate() { m_direction = Interface::SysMod::Command::EnTransferDirection::InOut; }
    ~SetOFAInitiate() override = default;
};

// Aborts an activation: page 4, data out.
class SetOFAAbort : public SetControllerCommand<SetOFAAbortTrait> {
public:
    SetOFAAbort() : SetControllerCommand<SetOFAAbortTrait>(4, 0, Common::copy_ptr<SetOFAAbortTrait::Record>()) {}
    ~SetOFAAbort() override = default;

protected:
    bool send(BMICDevice& device) override
    {
        m_target = 4;
        return SetControllerCommand<SetOFAAbortTrait>::send(device);
    }
};

// I2C (target 10000h) and MCTP (target 20000h) information, opcode 80h.
class SenseI2CInfo : public FixedTargetCommand<SenseControllerCommand<SenseI2CInfoTrait>, 0x10000> {
public:
    ~SenseI2CInfo() override = default;
};

class SenseMCTPInfo : public FixedTargetCommand<SenseControllerCommand<SenseMCTPInfoTrait>, 0x20000> {
public:
    ~SenseMCTPInfo() override = default;
};

// Cache pages of opcode C1h: unit byte 1, target = page selector << 16 OR
// unit number.
class SenseControllerCacheConfigStatusBase : public SenseControllerCommand<SenseSSDCacheLUNTrait> {
public:
    SenseControllerCacheConfigStatusBase(uint16_t unitNumber, uint16_t selector)
        : m_unitNumber(unitNumber), m_selector(selector)
    {
    }
    ~SenseControllerCacheConfigStatusBase() override = default;

protected:
    bool send(BMICDevice& device) override
    {
        getRequest().unit = 1;
        m_target = (static_cast<uint32_t>(m_selector) << 16) | m_unitNumber;
        return SenseControllerCommand<SenseSSDCacheLUNTrait>::send(device);
    }

    uint16_t m_unitNumber;
    uint16_t m_selector;
};

class SenseControllerCacheRamInfo : public SenseControllerCacheConfigStatusBase {
public:
    explicit SenseControllerCacheRamInfo(uint16_t unitNumber = 0) : SenseControllerCacheConfigStatusBase(unitNumber, 3) {}
    ~SenseControllerCacheRamInfo() override = default;
};

class SenseControllerCacheConfigSettings : public SenseControllerCacheConfigStatusBase {
public:
    explicit SenseControllerCacheConfigSettings(uint16_t unitNumber = 0)
        : SenseControllerCacheConfigStatusBase(unitNumber, 0)
    {
    }
    ~SenseControllerCacheConfigSettings() override = default;
};

class SenseControllerCacheConfigStatistics : public SenseControllerCacheConfigStatusBase {
public:
    explicit SenseControllerCacheConfigStatistics(uint16_t unitNumber = 0)
        : SenseControllerCacheConfigStatusBase(unitNumber, 1)
    {
    }
    ~SenseControllerCacheConfigStatistics() override = default;
};

// Monitor-and-performance statistics of one drive (opcode A0h): CDB bytes 2
// to 5 carry the drive index, the two bytes and 0.
class SenseMNPStatistics : public SensePhysicalDriveCommand<SenseMNPStatisticsTrait> {
public:
    SenseMNPStatistics(uint16_t driveIndex, uint8_t first, uint8_t second)
        : SensePhysicalDriveCommand<SenseMNPStatisticsTrait>(driveIndex), m_first(first), m_second(second)
    {
    }
    ~SenseMNPStatistics() override = default;

protected:
    bool send(BMICDevice& device) override
    {
        m_target = (static_cast<uint32_t>(m_driveIndex & 0xFF) << 24) | (static_cast<uint32_t>(m_first) << 16) |
                   (static_cast<uint32_t>(m_second) << 8);
        return SensePhysicalDriveCommand<SenseMNPStatisticsTrait>::send(device);
    }

    uint8_t m_first;
    uint8_t m_second;
};

// Sensor information (opcode 78h): the low byte of the field goes to CDB byte 9.
class SenseSensorInfoTemps : public SenseControllerCommand<SenseSensorInfoTrait> {
public:
    explicit SenseSensorInfoTemps(uint32_t field = 1) : m_field(field) {}
    ~SenseSensorInfoTemps() override = default;

protected:
    bool send(BMICDevice& device) override
    {
        m_secondParameter = static_cast<uint8_t>(m_field & 0xFF);
        return SenseControllerCommand<SenseSensorInfoTrait>::send(device);
    }

    uint32_t m_field;
};

// Power mode (opcode EEh): target 1 the current and configured modes, target 3
// the default mode.
class GetDefaultPowerMode : public FixedTargetCommand<SenseControllerCommand<GetDefaultPowerModeTrait>, 3> {
public:
    ~GetDefaultPowerMode() override = default;
};

class GetPowerMode : public FixedTargetCommand<SenseControllerCommand<GetPowerModeTrait>, 1> {
public:
    ~GetPowerMode() override = default;
};

class GetTotalBoardPower : public SenseControllerCommand<GetTotalBoardPowerTrait> {
public:
    ~GetTotalBoardPower() override = default;
};

class GetSenseFeaturePages : public SenseControllerCommand<SenseFeaturePagesTrait> {
public:
    using SenseControllerCommand<SenseFeaturePagesTrait>::SenseControllerCommand;
    ~GetSenseFeaturePages() override = default;
};
