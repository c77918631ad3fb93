/*
 * Sends an SMP request through the device; success needs both a successful send and a low-level
 * status left at 0.
 */
#include "storage_library/commands/smpCommand.h"

#include "storage_library/commands/scsiDevice.h"

SMPCommand::SMPCommand() : m_request{} {}

bool SMPCommand::send(SCSIDevice& device)
{
    return device.sendSMP(*this);
}

bool SMPCommand::execute(SCSIDevice& device)
{
    m_request.lowLevelStatus = 0;
    const bool sent = send(device);
    return sent && m_request.lowLevelStatus == 0;
}
