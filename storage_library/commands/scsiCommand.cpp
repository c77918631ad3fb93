/*
 * Runs a SCSI command through a SCSIDevice transport and turns the reply into the command's
 * status. execute resets the status, sets up the request and timeout, then calls the virtual send,
 * where subclasses build a CDB and call sendCdb. It then records the low-level, command and SCSI
 * statuses and decodes sense data in fixed or descriptor format. Every send reuses the command's
 * own sense buffer, so prepareSend clears it and the outcome fields first. sendWithRetry wraps the
 * basic send with bounded retries on unit attention and task set full.
 */
#include "storage_library/commands/scsiCommand.h"

#include <cstring>

#include "storage_library/commands/scsiDevice.h"
#include "storage_library/common/timing.h"
#include "storage_library/common/trace.h"

namespace {

// Sense key 6h is UNIT ATTENTION; SCSI status 28h is TASK SET FULL.
constexpr uint8_t UNIT_ATTENTION = 6;
constexpr uint8_t TASK_SET_FULL = 0x28;
constexpr unsigned int MAX_UNIT_ATTENTION_RETRIES = 10;
constexpr unsigned int MAX_QUEUE_FULL_RETRIES = 12000;
constexpr uint32_t QUEUE_FULL_PAUSE_MS = 50;

} // namespace

ScsiCommand::ScsiCommand()
{
    // Zeroing clears the pointers and lengths, so a request that was never sent has no CDB, data
    // or sense buffer.
    std::memset(&m_request, 0, sizeof(m_request));
}

void ScsiCommand::prepareSend()
{
    clearSense();
    // The sense pointer is aimed at this command's own buffer on every send, which is why a
    // command cannot be copied.
    m_request.senseBuffer = m_sense;
    m_request.senseLength = SENSE_BUFFER_LENGTH;
    m_request.lowLevelStatus = 0;
    m_request.commandStatus = 0;
    m_request.scsiStatus = 0;
}

bool ScsiCommand::send(SCSIDevice& device)
{
    prepareSend();
    // Success needs both true from the transport and a SCSI status of 0, so a delivered command
    // answered with CHECK CONDITION still fails.
    return device.send(*this) && m_request.scsiStatus == 0;
}

bool ScsiCommand::sendCdb(SCSIDevice& device, const unsigned char* cdb, uint8_t cdbLength, DataDirection direction,
                          void* data, uint32_t length)
{
    // Only the pointer is stored; the CDB arrays in the send overrides are locals that are valid
    // only during this call.
    m_request.cdb = cdb;
    m_request.cdbLength = cdbLength;
    m_request.direction = direction;
    m_request.dataBuffer = data;
    m_request.dataLength = length;
    // This qualified call always runs the base send, never a subclass override, so it cannot loop
    // back into the caller's send.
    return ScsiCommand::send(device);
}

bool ScsiCommand::refuse()
{
    // The flag is cleared only at the start of execute.
    m_refused = true;
    return false;
}

bool ScsiCommand::hasStatusName() const
{
    return m_refused || SCSIStatus::hasStatusName();
}

const char* ScsiCommand::getStatusName() const
{
    return m_refused ? STATUS_FAILURE : SCSIStatus::getStatusName();
}

bool ScsiCommand::sendWithRetry(SCSIDevice& device)
{
    unsigned int unitAttentions = 0;
    unsigned int queueFull = 0;
    for (;;) {
        // The qualified base send bypasses subclass overrides, so the request must already hold
        // its CDB and data.
        if (ScsiCommand::send(device)) {
            return true;
        }
        if (lastSenseKey() == UNIT_ATTENTION) {
            ++unitAttentions;
            Common::Trace().printf(Common::TRACE_OPERATIONS, "Unit Attention %u Retrying Command", unitAttentions);
        } else if (m_request.scsiStatus == TASK_SET_FULL) {
            ++queueFull;
            Common::Trace().printf(Common::TRACE_OPERATIONS, "Queue Full %u Retrying Command", queueFull);
            Common::sleepMilliseconds(QUEUE_FULL_PAUSE_MS);
        } else {
            return false;
        }
        // The two counters are independent, and each is checked after its increment, so the 11th
        // unit attention or the 12001st queue full ends the loop; any other failure has already
        // returned.
        if (unitAttentions > MAX_UNIT_ATTENTION_RETRIES || queueFull > MAX_QUEUE_FULL_RETRIES) {
            return false;
        }
    }
}

uint8_t ScsiCommand::lastSenseKey() const
{
    const uint32_t returned = getSenseDataLength();
    // The low 7 bits of the response code select the format: 70h/71h fixed, 72h/73h descriptor.
    // With no sense returned the switch takes 0 and the result is 0.
    switch (returned > 0 ? m_sense[0] & 0x7F : 0) {
    case 0x70:
    case 0x71:
        return returned > 2 ? m_sense[2] & 0x0F : 0;
    case 0x72:
    case 0x73:
        return m_sense[1] & 0x0F;
    default:
        return 0;
    }
}

uint32_t ScsiCommand::lastSenseInformation() const
{
    const uint32_t returned = getSenseDataLength();
    if (returned < 7 || ((m_sense[0] & 0x7F) != 0x70 && (m_sense[0] & 0x7F) != 0x71)) {
        return 0;
    }
    // Example: bytes 3 to 6 reading 00 00 12 34 give 0x1234.
    return (static_cast<uint32_t>(m_sense[3]) << 24) | (static_cast<uint32_t>(m_sense[4]) << 16) |
           (static_cast<uint32_t>(m_sense[5]) << 8) | m_sense[6];
}

bool ScsiCommand::execute(SCSIDevice& device)
{
    // Status and refusal left from a previous run are dropped before this one.
    resetStatus();
    m_refused = false;
    // The outcome fields are the transport's answer to this execution only.
    prepareSend();
    m_request.timeout = m_timeout;

    // The virtual send lets the subclass build its CDB or refuse.
    const bool sent = send(device);

    // Sense is decoded only when recordOutcome returns true.
    if (recordOutcome(m_request.lowLevelStatus, m_request.commandStatus, m_request.scsiStatus)) {
        decodeSense();
    }
    return outcomeResult(sent);
}

void ScsiCommand::decodeSense()
{
    const uint32_t returned = getSenseDataLength();
    // A single byte holds only the response code, so there is nothing to decode.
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
        // Fixed format: the key is in byte 2, ASC and ASCQ are at 12 and 13, and the
        // sense-key-specific bytes are 15 to 17.
        recordSense(byteAt(2) & 0x0F, byteAt(12), byteAt(13));
        recordSenseKeySpecific(byteAt(15), byteAt(16), byteAt(17));
        break;
    case 0x72:
    case 0x73:
        recordSense(byteAt(1) & 0x0F, byteAt(2), byteAt(3));
        // Descriptor format: the sense-key-specific bytes are taken only when the additional
        // length is nonzero and the first descriptor, at byte 8, is type 02h with length 06h; its
        // three bytes are 12 to 14.
        if (byteAt(7) != 0 && byteAt(8) == 0x02 && byteAt(9) == 0x06) {
            recordSenseKeySpecific(byteAt(12), byteAt(13), byteAt(14));
        }
        break;
    default:
        break;
    }
}
