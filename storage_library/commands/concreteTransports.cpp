/*
 * Binds each device transport to the library's senders through the device's transport address.
 * BMIC and SCSI requests pass the command's read-cache flags to the cached senders, and they
 * succeed only when the request's SCSI status is 0. Every other kind is sent directly. The BMIC
 * forward transport looks up its parent on every call and hands each operation on to it.
 */
#include "storage_library/commands/concreteTransports.h"

#include "storage_library/commands/ataCommand.h"
#include "storage_library/commands/bmicCommand.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/scsiCommand.h"
#include "storage_library/commands/smpCommand.h"
#include "storage_library/core/device.h"
#include "storage_library/sysmod/aacapiRequests.h"
#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

bool CanSendSMP(const std::string& address)
{
    // The thread's parse of the address (no copy of its fields).
    const std::shared_ptr<const TransportAddress> parsed = ParsedTransportAddress(address);
    const TransportAddress& fields = *parsed;
    const std::string& protocol = fields[TA_PROTOCOL];
    // Both fields are compared as exact text, so the protocol must be one of the decimal strings
    // "1", "2", "4" or "8".
    return fields[TA_DEVICE_TYPE] == "EXPANDER" &&
           (protocol == "1" || protocol == "2" || protocol == "4" || protocol == "8");
}

} // namespace SysMod
} // namespace Core

bool ConcreteBMICDevice::send(BmicCommand& command)
{
    auto& request = command.getRequest();
    const bool sent =
        Core::SysMod::SendBMICCached(m_address, request, command.getBypassReadCache(), command.getNoCacheStore());
    // A request that was sent but carries a non-zero SCSI status still returns false. Its status
    // fields stay in the request for the command to decode.
    return sent && request.scsiStatus == 0;
}

bool ConcreteSCSIDevice::send(ScsiCommand& command)
{
    auto& request = command.getRequest();
    const bool sent =
        Core::SysMod::SendSCSICached(m_address, request, command.getBypassReadCache(), command.getNoCacheStore());
    return sent && request.scsiStatus == 0;
}

bool ConcreteSCSIDevice::rescanBus()
{
    return Core::SysMod::RescanBus(m_address);
}

bool ConcreteSCSIDevice::canSendSMP()
{
    return Core::SysMod::CanSendSMP(m_address);
}

bool ConcreteSCSIDevice::sendSMP(SMPCommand& command)
{
    return Core::SysMod::SendSMPCommand(m_address, command.getRequest());
}

bool ConcreteSCSIDevice::sendAACAPIRequest(uint32_t value)
{
    return Core::SysMod::AACAPIRequest(m_address, value);
}

bool ConcreteATADevice::send(ATACommand& command)
{
    return Core::SysMod::SendATACommand(m_address, command.getRequest());
}

bool ConcreteCSMIDevice::send(Interface::SysMod::Command::CSMIRequest& request)
{
    return Core::SysMod::SendCSMICommand(m_address, request);
}

bool ConcreteNVMEDevice::send(NVMECommand& command)
{
    return Core::SysMod::SendNVMECommand(m_address, command.getRequest());
}

bool ConcreteLogicalIODevice::send(Interface::SysMod::Command::LogicalIORequest& request)
{
    // The low-level status is checked here because this route has no command object to record it.
    return Core::SysMod::SendLogicalIO(m_address, request) && request.lowLevelStatus == 0;
}

BMICDevice* BMICForwardDevice::parentTransport()
{
    // A cross-cast: it succeeds only when the same object is also a Core::Device. Otherwise every
    // forwarded operation answers 0 or false.
    auto* device = dynamic_cast<Core::Device*>(this);
    if (device == nullptr || !device->HasParent()) {
        return nullptr;
    }
    // This is null when the parent has no BMIC transport. A parent that is itself a forward device
    // passes the call up again.
    return dynamic_cast<BMICDevice*>(device->GetParent().get());
}

uint16_t BMICForwardDevice::getMaxLogicalDrives()
{
    BMICDevice* parent = parentTransport();
    return parent == nullptr ? 0 : parent->getMaxLogicalDrives();
}

uint16_t BMICForwardDevice::getMaxPhysicalDrives()
{
    BMICDevice* parent = parentTransport();
    return parent == nullptr ? 0 : parent->getMaxPhysicalDrives();
}

bool BMICForwardDevice::send(BmicCommand& command)
{
    BMICDevice* parent = parentTransport();
    return parent != nullptr && parent->send(command);
}

uint32_t BMICForwardDevice::getTransferLength(uint8_t opcode)
{
    BMICDevice* parent = parentTransport();
    return parent == nullptr ? 0 : parent->getTransferLength(opcode);
}

void BMICForwardDevice::setTransferLength(uint8_t opcode, uint32_t length)
{
    // Without a parent, the length is dropped, and later reads return 0.
    if (BMICDevice* parent = parentTransport()) {
        parent->setTransferLength(opcode, length);
    }
}
