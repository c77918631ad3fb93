// The controller commands: one class template over a trait that fixes the
// opcode, the record and the default transfer length, and the thin variants
// that fix the direction, the byte-order conversion of the record and the
// request fields that address a drive or a page.
//
// A data-in command whose trait names a length field asks the controller
// first with the default length, remembers the length the reply reports per
// opcode in the device's transport, and sends again only when its buffer was
// too small.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/copy_ptr.h"

namespace BmicLimits {
// Controllers up to these counts use the classic drive maps.
constexpr uint16_t CLASSIC_LOGICAL_DRIVES = 32;
constexpr uint16_t CLASSIC_PHYSICAL_DRIVES = 128;
// The CDB carries a transfer length of 16 bits.
constexpr uint32_t MAX_TRANSFER_LENGTH = 0xFFFF;
} // namespace BmicLimits

template <class Trait>
class ControllerCommand : public BmicCommand {
public:
    typedef typename Trait::Record Record;
    typedef Interface::SysMod::Command::EnTransferDirection Direction;

    ControllerCommand(uint32_t target = 0, uint8_t secondParameter = 0, uint32_t blockCount = 0)
        : m_buffer(), m_blockCount(blockCount), m_direction(Direction::In), m_target(target),
          m_secondParameter(secondParameter)
    {
    }

    ControllerCommand(uint32_t target, uint8_t secondParameter, const Common::copy_ptr<Record>& buffer,
                      uint32_t blockCount)
        : m_buffer(buffer), m_blockCount(blockCount), m_direction(Direction::In), m_target(target),
          m_secondParameter(secondParameter)
    {
    }

    ~ControllerCommand() override = 0;

    Common::copy_ptr<Record>& getBuffer() { return m_buffer; }
    const Common::copy_ptr<Record>& getBuffer() const { return m_buffer; }
    Record& getRecord() { return *m_buffer; }
    Direction getDirection() const { return m_direction; }

    // Reply bytes the transport reported for the last send; never more than
    // the buffer holds.
    std::size_t replyLength() const
    {
        return std::min<std::size_t>(getRequest().transferLength, m_buffer.byteSize());
    }
    // A little-endian field of the reply; false when it lies beyond the
    // bytes the controller returned.
    bool readReply(std::size_t offset, unsigned int width, uint64_t& value) const
    {
        return readLittleEndian(m_buffer.bytes(), replyLength(), offset, width, value);
    }

protected:
    bool send(BMICDevice& device) override { return sendNegotiated(device, false); }

    // The send of every controller command. Logical-drive commands probe only
    // on controllers above the classic limits and always send again after a
    // probe.
    bool sendNegotiated(BMICDevice& device, bool logicalDrive)
    {
        Interface::SysMod::Command::BMICRequest& request = getRequest();
        request.opcode = Trait::opcode;
        request.secondParameter = m_secondParameter;
        request.target = m_target;
        request.direction = m_direction;
        request.dataBuffer = nullptr;
        request.transferLength = 0;

        if (m_direction != Direction::None) {
            if (m_direction == Direction::In) {
                bool probed = false;
                bool probeResult = false;
                uint32_t length = device.getTransferLength(Trait::opcode);
                if (length == 0) {
                    length = Trait::defaultLength;
                    device.setTransferLength(Trait::opcode, length);
                    if (Trait::probeOffset != 0 && (!logicalDrive || aboveClassicLimits(device))) {
                        request.dataBuffer = m_buffer.bytes();
                        request.transferLength = static_cast<uint32_t>(m_buffer.byteSize());
                        probeResult = device.send(*this);
                        probed = true;
                        uint64_t reported = 0;
                        if (probeResult && readReply(Trait::probeOffset, 4, reported) && reported != 0) {
                            length = static_cast<uint32_t>(
                                std::min<uint64_t>(reported, BmicLimits::MAX_TRANSFER_LENGTH));
                        }
                        device.setTransferLength(Trait::opcode, length);
                    }
                }
                if (m_buffer.byteSize() < length) {
                    m_buffer = Common::copy_ptr<Record>::raw(length);
                } else if (probed && !logicalDrive) {
                    return probeResult;
                }
            }
            request.dataBuffer = m_buffer.bytes();
            request.transferLength = static_cast<uint32_t>(m_buffer.byteSize());
        }
        request.blockCount = m_blockCount;
        return device.send(*this);
    }

    static bool aboveClassicLimits(BMICDevice& device)
    {
        return device.getMaxLogicalDrives() > BmicLimits::CLASSIC_LOGICAL_DRIVES ||
               device.getMaxPhysicalDrives() > BmicLimits::CLASSIC_PHYSICAL_DRIVES;
    }

    Common::copy_ptr<Record> m_buffer;
    uint32_t m_blockCount;
    Direction m_direction;
    uint32_t m_target;
    uint8_t m_secondParameter;
};

template <class Trait>
ControllerCommand<Trait>::~ControllerCommand() = default;

// Data-in: the reply is brought into host order after the last send.
template <class Trait>
class SenseControllerCommand : public ControllerCommand<Trait> {
public:
    using ControllerCommand<Trait>::ControllerCommand;
    ~SenseControllerCommand() override = default;

protected:
    void convertReply() override { convertByteOrder(*this->m_buffer, 0); }
};

// Data-out: the record is brought into the controller's order before the
// first send.
template <class Trait>
class SetControllerCommand : public ControllerCommand<Trait> {
public:
    SetControllerCommand(uint32_t target, uint8_t secondParameter, const Common::copy_ptr<typename Trait::Record>& buffer,
                         uint32_t blockCount = 0)
        : ControllerCommand<Trait>(target, secondParameter, buffer, blockCount)
    {
        this->m_direction = Interface::SysMod::Command::EnTransferDirection::Out;
    }
    ~SetControllerCommand() override = default;

protected:
    void prepare() override { convertByteOrder(*this->m_buffer, 2); }
};

// No data phase.
template <class Trait>
class NoTransferControllerCommand : public ControllerCommand<Trait> {
public:
    explicit NoTransferControllerCommand(uint32_t target = 0, uint32_t blockCount = 0)
        : ControllerCommand<Trait>(target, 0, Common::copy_ptr<typename Trait::Record>::raw(512), blockCount)
    {
        this->m_direction = Interface::SysMod::Command::EnTransferDirection::None;
    }
    ~NoTransferControllerCommand() override = default;
};

// Addressing of one physical drive: CDB byte 2 carries the low byte of the
// drive index, CDB byte 9 the high byte.
inline uint32_t physicalDriveTarget(uint16_t driveIndex)
{
    return static_cast<uint32_t>(driveIndex) << 24;
}

inline uint8_t physicalDriveSecondParameter(uint16_t driveIndex)
{
    return static_cast<uint8_t>(driveIndex >> 8);
}

template <class Trait, int N = 0>
class SensePhysicalDriveCommand : public SenseControllerCommand<Trait> {
public:
    explicit SensePhysicalDriveCommand(uint16_t driveIndex, uint32_t blockCount = 0)
        : SenseControllerCommand<Trait>(physicalDriveTarget(driveIndex), physicalDriveSecondParameter(driveIndex),
                                        blockCount),
          m_driveIndex(driveIndex)
    {
    }
    ~SensePhysicalDriveCommand() override = default;
    uint16_t getDriveIndex() const { return m_driveIndex; }

protected:
    uint16_t m_driveIndex;
};

template <class Trait, int N = 0>
class SetPhysicalDriveCommand : public SetControllerCommand<Trait> {
public:
    SetPhysicalDriveCommand(uint16_t driveIndex, const Common::copy_ptr<typename Trait::Record>& buffer,
                            uint32_t blockCount = 0)
        : SetControllerCommand<Trait>(physicalDriveTarget(driveIndex), physicalDriveSecondParameter(driveIndex),
                                      buffer, blockCount)
    {
    }
    ~SetPhysicalDriveCommand() override = default;
};

// Addressing of one logical drive: the low byte of its number in the unit
// byte (CDB byte 1), the high byte in CDB byte 9, target 0.
template <class Trait>
class LogicalDriveCommand : public ControllerCommand<Trait> {
public:
    explicit LogicalDriveCommand(uint16_t driveNumber, uint32_t blockCount = 0)
        : ControllerCommand<Trait>(0, static_cast<uint8_t>(driveNumber >> 8), blockCount), m_driveNumber(driveNumber)
    {
    }
    LogicalDriveCommand(uint16_t driveNumber, const Common::copy_ptr<typename Trait::Record>& buffer,
                        uint32_t blockCount)
        : ControllerCommand<Trait>(0, static_cast<uint8_t>(driveNumber >> 8), buffer, blockCount),
          m_driveNumber(driveNumber)
    {
    }
    ~LogicalDriveCommand() override = 0;
    uint16_t getDriveNumber() const { return m_driveNumber; }

    // Points the command at another logical drive as a new command for that
    // drive would be: the request starts over and the record reads zero. The
    // buffer keeps the size it grew to, which the device's transfer length
    // for the opcode fixes from the first send on, so a scan over drive
    // numbers needs one buffer.
    void retarget(uint16_t driveNumber)
    {
        std::memset(&this->getRequest(), 0, sizeof(this->getRequest()));
        std::memset(this->m_buffer.bytes(), 0, this->m_buffer.capacity());
        this->m_secondParameter = static_cast<uint8_t>(driveNumber >> 8);
        m_driveNumber = driveNumber;
    }

protected:
    bool send(BMICDevice& device) override
    {
        this->getRequest().unit = static_cast<uint8_t>(m_driveNumber & 0xFF);
        return this->sendNegotiated(device, true);
    }

    uint16_t m_driveNumber;
};

template <class Trait>
LogicalDriveCommand<Trait>::~LogicalDriveCommand() = default;

template <class Trait>
class SenseLogicalDriveCommand : public LogicalDriveCommand<Trait> {
public:
    using LogicalDriveCommand<Trait>::LogicalDriveCommand;
    ~SenseLogicalDriveCommand() override = default;

protected:
    void convertReply() override { convertByteOrder(*this->m_buffer, 0); }
};

template <class Trait>
class SetLogicalDriveCommand : public LogicalDriveCommand<Trait> {
public:
    SetLogicalDriveCommand(uint16_t driveNumber, const Common::copy_ptr<typename Trait::Record>& buffer,
                           uint32_t blockCount = 0)
        : LogicalDriveCommand<Trait>(driveNumber, buffer, blockCount)
    {
        this->m_direction = Interface::SysMod::Command::EnTransferDirection::Out;
    }
    ~SetLogicalDriveCommand() override = default;

protected:
    void prepare() override { convertByteOrder(*this->m_buffer, 2); }
};
