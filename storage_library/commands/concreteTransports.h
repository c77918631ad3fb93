// The transports a library device inherits, bound to its transport address:
// BMIC and SCSI requests go through the read cache, every other kind straight
// to its sender. Devices below a controller forward their BMIC commands to
// the nearest ancestor that has a BMIC transport.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "storage_library/commands/ataDevice.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/csmiDevice.h"
#include "storage_library/commands/logicalIODevice.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/commands/scsiDevice.h"

namespace Core {
namespace SysMod {

// An expander (address field 23 "EXPANDER") behind a route of protocol 1, 2,
// 4 or 8 can take SMP requests.
bool CanSendSMP(const std::string& address);

} // namespace SysMod
} // namespace Core

class ConcreteBMICDevice : public BMICDevice {
public:
    ConcreteBMICDevice(const std::string& address, uint16_t maxLogicalDrives, uint16_t maxPhysicalDrives)
        : m_address(address), m_maxLogicalDrives(maxLogicalDrives), m_maxPhysicalDrives(maxPhysicalDrives)
    {
    }
    uint16_t getMaxLogicalDrives() override { return m_maxLogicalDrives; }
    uint16_t getMaxPhysicalDrives() override { return m_maxPhysicalDrives; }
    bool send(BmicCommand& command) override;
    // 0 for an opcode without a recorded length, which is then recorded as 0.
    uint32_t getTransferLength(uint8_t opcode) override { return m_transferLengths[opcode]; }
    void setTransferLength(uint8_t opcode, uint32_t length) override { m_transferLengths[opcode] = length; }

private:
    std::string m_address;
    uint16_t m_maxLogicalDrives;
    uint16_t m_maxPhysicalDrives;
    std::map<uint8_t, uint32_t> m_transferLengths;
};

class ConcreteSCSIDevice : public SCSIDevice {
public:
    explicit ConcreteSCSIDevice(const std::string& address) : m_address(address) {}
    bool send(ScsiCommand& command) override;
    bool isQueryTransport() override { return false; }
    bool rescanBus() override;
    bool canSendSMP() override;
    bool sendSMP(SMPCommand& command) override;
    bool sendAACAPIRequest(uint32_t value) override;
    const std::string& getAddress() const { return m_address; }

private:
    std::string m_address;
};

class ConcreteATADevice : public ATADevice {
public:
    explicit ConcreteATADevice(const std::string& address) : m_address(address) {}
    bool send(ATACommand& command) override;

private:
    std::string m_address;
};

class ConcreteCSMIDevice : public CSMIDevice {
public:
    explicit ConcreteCSMIDevice(const std::string& address) : m_address(address) {}
    bool send(Interface::SysMod::Command::CSMIRequest& request) override;

private:
    std::string m_address;
};

class ConcreteNVMEDevice : public NVMEDevice {
public:
    explicit ConcreteNVMEDevice(const std::string& address) : m_address(address) {}
    bool send(NVMECommand& command) override;

private:
    std::string m_address;
};

class ConcreteLogicalIODevice : public LogicalIODevice {
public:
    explicit ConcreteLogicalIODevice(const std::string& address) : m_address(address) {}
    // True when sent and the request's low-level status is 0.
    bool send(Interface::SysMod::Command::LogicalIORequest& request) override;

private:
    std::string m_address;
};

// The BMIC transport of a device below a controller: every operation goes to
// the parent's BMIC transport (which may forward again); without such an
// ancestor the answers are 0 and false.
class BMICForwardDevice : public BMICDevice {
public:
    uint16_t getMaxLogicalDrives() override;
    uint16_t getMaxPhysicalDrives() override;
    bool send(BmicCommand& command) override;
    uint32_t getTransferLength(uint8_t opcode) override;
    void setTransferLength(uint8_t opcode, uint32_t length) override;

private:
    // The parent's BMIC transport; null without one.
    BMICDevice* parentTransport();
};
