/*
 * Runs BMIC commands. execute clears the status, applies the time-out and lets a subclass prepare
 * its record. It then sends repeatedly while the sense data shows a transient condition, pausing
 * between tries. Afterwards it converts the reply once and records the status and fixed-format
 * sense for the status accessors.
 */
#include "storage_library/commands/bmicCommand.h"

#include <cstring>

#include "platform/windows.h"
#include "storage_library/commands/bmicDevice.h"
#include "storage_library/common/trace.h"

namespace {

constexpr uint8_t CHECK_CONDITION = 0x02;
constexpr uint8_t SENSE_NOT_READY = 0x02;
constexpr uint8_t SENSE_ILLEGAL_REQUEST = 0x05;
constexpr uint8_t SENSE_UNIT_ATTENTION = 0x06;
constexpr uint8_t ASC_NOT_READY_CAUSE = 0x04;

} // namespace

BmicCommand::BmicCommand() : m_retryLimit(DEFAULT_RETRY_LIMIT)
{
    std::memset(&m_request, 0, sizeof(m_request));
}

bool BmicCommand::send(BMICDevice& device)
{
    return device.send(*this);
}

bool BmicCommand::execute(BMICDevice& device)
{
    resetStatus();
    m_request.timeout = m_timeout;
    prepare();

    bool result = false;
    unsigned int sends = 0;
    for (;;) {
        // Each send starts from clean sense and status, so nothing stale
        // drives the retry decision.
        clearSense();
        m_request.senseBuffer = m_sense;
        m_request.senseLength = SENSE_BUFFER_LENGTH;
        m_request.lowLevelStatus = 0;
        m_request.commandStatus = 0;
        m_request.scsiStatus = 0;

        result = send(device);
        ++sends;

        // The sense key is the low four bits of byte 2 and the ASC is byte 12.
        const uint8_t key = senseByte(2) & 0x0F;
        const uint8_t asc = senseByte(12);
        const bool retry =
            m_request.scsiStatus == CHECK_CONDITION &&
            (key == SENSE_UNIT_ATTENTION ||
             ((key == SENSE_NOT_READY || key == SENSE_ILLEGAL_REQUEST) && asc == ASC_NOT_READY_CAUSE));
        // A limit of 0 stops after the first send whatever the sense says.
        if (!retry || m_retryLimit == 0) {
            break;
        }
        Common::Trace().printf(Common::TRACE_OPERATIONS, "BMIC COMMAND RETRY");
        Sleep(RETRY_PAUSE_MILLISECONDS);
        // At most limit plus one sends, with a pause after each retried send: limit 2 sends,
        // pauses, sends, pauses, sends, pauses and stops after the third send.
        if (sends > m_retryLimit) {
            break;
        }
    }

    convertReply();

    // Fixed-format positions; the sense-key-specific bytes are not set.
    if (recordOutcome(m_request.lowLevelStatus, m_request.commandStatus, m_request.scsiStatus) &&
        getSenseDataLength() > 1) {
        recordSense(senseByte(2) & 0x0F, senseByte(12), senseByte(13));
    }
    return outcomeResult(result);
}
