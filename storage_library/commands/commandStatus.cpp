/*
 * Names the outcome of a command execution from two process-wide tables and records that outcome
 * for the BMIC and SCSI commands. A command calls resetStatus before it sends, recordOutcome once
 * the transport returns, and then outcomeResult for its own result. getStatusName looks in the
 * command-status table when the transport delivered the request and in the low-level table when it
 * did not. The command-status table is walked from the front with wildcards, so the first matching
 * record wins. The low-level table is matched by exact code.
 */
#include "storage_library/commands/commandStatus.h"

const char* const CommandStatus::STATUS_SUCCESS = "ATTR_VALUE_STATUS_SUCCESS";
const char* const CommandStatus::STATUS_FAILURE = "ATTR_VALUE_STATUS_FAILURE";
const char* const CommandStatus::STATUS_COMMUNICATION_ERROR = "ATTR_VALUE_STATUS_COMMUNICATION_ERROR";

namespace {

// The low-level status that the built-in table names a communication error.
constexpr uint32_t ERROR_BUSY_CODE = 170;

// Wildcards count here as plain values, so unregistering a key removes only a record stored with
// exactly that key, not every record it would match.
bool SameKey(const CommandStatus::StatusRecord& record, uint16_t commandStatus, uint8_t scsiStatus,
             uint8_t senseKey, uint8_t asc, uint8_t ascq)
{
    return record.commandStatus == commandStatus && record.scsiStatus == scsiStatus &&
           record.senseKey == senseKey && record.asc == asc && record.ascq == ascq;
}

// Only the stored record can carry a wildcard. An actual value of 0xFF matches a record field only
// when that field is the wildcard or 0xFF itself.
bool Matches(const CommandStatus::StatusRecord& record, uint16_t commandStatus, uint8_t scsiStatus,
             uint8_t senseKey, uint8_t asc, uint8_t ascq)
{
    auto field = [](uint8_t wanted, uint8_t actual) {
        return wanted == CommandStatus::ANY_VALUE || wanted == actual;
    };
    return (record.commandStatus == CommandStatus::ANY_COMMAND_STATUS ||
            record.commandStatus == commandStatus) &&
           field(record.scsiStatus, scsiStatus) && field(record.senseKey, senseKey) &&
           field(record.asc, asc) && field(record.ascq, ascq);
}

} // namespace

CommandStatus::StatusTable& CommandStatus::statusTable()
{
    // Built on the first call, so registrations made before any lookup still land after the
    // built-in records. For example, status 2 with SCSI status 2 matches no built-in record, and
    // getStatusName then falls back to STATUS_FAILURE.
    static StatusTable table = [] {
        StatusTable records;
        records.push_back({0, 0, 0, 0, 0, STATUS_SUCCESS});
        // A data underrun or overrun is a success only with a GOOD SCSI
        // status (routes without one report 0); with CHECK CONDITION the
        // command failed and the sense names it.
        records.push_back({2, 0, ANY_VALUE, ANY_VALUE, ANY_VALUE, STATUS_SUCCESS});
        records.push_back({3, 0, ANY_VALUE, ANY_VALUE, ANY_VALUE, STATUS_SUCCESS});
        records.push_back({4, ANY_VALUE, ANY_VALUE, ANY_VALUE, ANY_VALUE, STATUS_FAILURE});
        return records;
    }();
    return table;
}

CommandStatus::LowLevelStatusTable& CommandStatus::lowLevelStatusTable()
{
    static LowLevelStatusTable table = [] {
        LowLevelStatusTable records;
        records.push_back({0, STATUS_SUCCESS});
        records.push_back({ERROR_BUSY_CODE, STATUS_COMMUNICATION_ERROR});
        return records;
    }();
    return table;
}

void CommandStatus::registerStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey,
                                       uint8_t asc, uint8_t ascq, const char* name)
{
    // Removing first keeps at most one record per key. The new record goes to the end, so an
    // earlier wildcard record still wins. For example, a name registered for (4, 2, 0, 0, 0) is
    // never returned, because the built-in (4, ANY...) record matches first.
    unregisterStatusName(commandStatus, scsiStatus, senseKey, asc, ascq);
    statusTable().push_back({commandStatus, scsiStatus, senseKey, asc, ascq, name});
}

void CommandStatus::unregisterStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey,
                                         uint8_t asc, uint8_t ascq)
{
    auto& table = statusTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (SameKey(*it, commandStatus, scsiStatus, senseKey, asc, ascq)) {
            // Only the first equal record is removed. Returning at once also avoids using the
            // erased iterator.
            table.erase(it);
            return;
        }
    }
}

void CommandStatus::registerLowLevelStatusName(uint32_t lowLevelStatus, const char* name)
{
    unregisterLowLevelStatusName(lowLevelStatus);
    lowLevelStatusTable().push_back({lowLevelStatus, name});
}

void CommandStatus::unregisterLowLevelStatusName(uint32_t lowLevelStatus)
{
    auto& table = lowLevelStatusTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->lowLevelStatus == lowLevelStatus) {
            table.erase(it);
            return;
        }
    }
}

const CommandStatus::StatusRecord* SCSIStatus::findStatusRecord() const
{
    // Returns the first record in table order that matches, not the most specific one.
    for (const auto& record : statusTable()) {
        if (Matches(record, m_commandStatus, m_scsiStatus, m_senseKey, m_asc, m_ascq)) {
            return &record;
        }
    }
    return nullptr;
}

bool SCSIStatus::hasStatusName() const
{
    // A transport failure always has a name: its table entry or the communication-error fallback.
    if (!m_transportDelivered) {
        return true;
    }
    return findStatusRecord() != nullptr;
}

const char* SCSIStatus::getStatusName() const
{
    if (m_transportDelivered) {
        const StatusRecord* record = findStatusRecord();
        return record != nullptr ? record->name : STATUS_FAILURE;
    }
    for (const auto& record : lowLevelStatusTable()) {
        if (record.lowLevelStatus == m_lowLevelStatus) {
            return record.name;
        }
    }
    // A low-level code that is not listed reads as a communication error.
    return STATUS_COMMUNICATION_ERROR;
}

void SCSIStatus::resetStatus()
{
    m_transportDelivered = true;
    m_lowLevelStatus = 0;
    m_commandStatus = 0;
    m_scsiStatus = 0;
    m_senseKey = 0;
    m_asc = 0;
    m_ascq = 0;
    m_senseKeySpecific[0] = m_senseKeySpecific[1] = m_senseKeySpecific[2] = 0;
}

void SCSIStatus::recordTransportFailure(uint32_t lowLevelStatus)
{
    m_lowLevelStatus = lowLevelStatus;
    // The device and sense fields keep the zeros from resetStatus.
    m_transportDelivered = false;
}

void SCSIStatus::recordDeviceStatus(uint16_t commandStatus, uint8_t scsiStatus)
{
    m_commandStatus = commandStatus;
    m_scsiStatus = scsiStatus;
}

bool SCSIStatus::recordOutcome(uint32_t lowLevelStatus, uint16_t commandStatus, uint8_t scsiStatus)
{
    // A non-zero low-level status means the device never answered, so the status arguments are
    // ignored.
    if (lowLevelStatus != 0) {
        recordTransportFailure(lowLevelStatus);
        return false;
    }
    // Nothing is recorded, and the caller skips decoding the sense; outcomeResult then returns the
    // send's own result.
    if (commandStatus == 0 && scsiStatus == 0) {
        return false;
    }
    recordDeviceStatus(commandStatus, scsiStatus);
    return true;
}

bool SCSIStatus::outcomeResult(bool sent) const
{
    if (!m_transportDelivered) {
        return false;
    }
    if (m_commandStatus == 0 && m_scsiStatus == 0) {
        return sent;
    }
    // For example, (2, 0) gives true, (2, 2) gives false and (4, 0) gives false.
    return (m_commandStatus == 2 || m_commandStatus == 3) && m_scsiStatus == 0;
}

void SCSIStatus::recordSense(uint8_t senseKey, uint8_t asc, uint8_t ascq)
{
    m_senseKey = senseKey;
    m_asc = asc;
    m_ascq = ascq;
}

void SCSIStatus::recordSenseKeySpecific(uint8_t byte0, uint8_t byte1, uint8_t byte2)
{
    m_senseKeySpecific[0] = byte0;
    m_senseKeySpecific[1] = byte1;
    m_senseKeySpecific[2] = byte2;
}
