#include "storage_library/commands/scsiCommand.h"

#include <cstring>

#include "storage_library/commands/scsiDevice.h"

ScsiCommand::ScsiCommand()
{
    std::memset(&m_request, 0, sizeof(m_request));
}

bool ScsiCommand::send(SCSIDevice& device)
{
    return device.send(*this) && m_request.scsiStatus == 0;
}

bool ScsiCommand::execute(SCSIDevice& device)
{
    resetStatus();
    clearSense();
    m_request.senseBuffer = m_sense;
    m_request.senseLength = SENSE_BUFFER_LENGTH;
    m_request.timeout = m_timeout;
    // The outcome fields are the transport's answer to this execution only.
    m_request.lowLevelStatus = 0;
    m_request.commandStatus = 0;
    m_request.scsiStatus = 0;

    const bool sent = send(device);

    if (recordOutcome(m_request.lowLevelStatus, m_request.commandStatus, m_request.scsiStatus)) {
        decodeSense();
    }
    return outcomeResult(sent);
}

void ScsiCommand::decodeSense()
{
    const uint32_t returned = getSenseDataLength();
    if (returned <= 1) {
        return;
    }
    // A byte the transport did not return reads as 0.
    auto byteAt = [this, returned](uint32_t index) -> uint8_t {
        return index < returned ? m_sense[index] : 0;
    };
    switch (byteAt(0) & 0x7F) {
    case 0x70:
    case 0x71:
        recordSense(byteAt(2) & 0x0F, byteAt(12), byteAt(13));
        recordSenseKeySpecific(byteAt(15), byteAt(16), byteAt(17));
        break;
    case 0x72:
    case 0x73:
        recordSense(byteAt(1) & 0x0F, byteAt(2), byteAt(3));
        if (byteAt(7) != 0 && byteAt(8) == 0x02 && byteAt(9) == 0x06) {
            recordSenseKeySpecific(byteAt(12), byteAt(13), byteAt(14));
        }
        break;
    default:
        break;
    }
}
