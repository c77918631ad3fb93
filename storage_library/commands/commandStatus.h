// Status interface of every library command, the status fields shared by the
// BMIC and SCSI families, and the process-wide tables that name an outcome.
#pragma once

#include <cstdint>
#include <list>

// What every command answers after it has been executed.
class CommandStatus {
public:
    // One entry of the command-status table; 0xFFFF / 0xFF match any value.
    struct StatusRecord {
        uint16_t commandStatus;
        uint8_t scsiStatus;
        uint8_t senseKey;
        uint8_t asc;
        uint8_t ascq;
        const char* name;
    };

    // One entry of the low-level status table (no wildcard).
    struct LowLevelStatusRecord {
        uint32_t lowLevelStatus;
        const char* name;
    };

    // Ordered lists, walked from the front; insertion order is lookup order.
    using StatusTable = std::list<StatusRecord>;
    using LowLevelStatusTable = std::list<LowLevelStatusRecord>;

    static constexpr uint16_t ANY_COMMAND_STATUS = 0xFFFF;
    static constexpr uint8_t ANY_VALUE = 0xFF;

    virtual uint32_t getLowLevelStatus() const = 0;
    virtual uint16_t getCommandStatus() const = 0;
    virtual uint32_t getScsiStatus() const = 0;
    virtual bool hasStatusName() const = 0;
    virtual const char* getStatusName() const = 0;
    virtual ~CommandStatus() = default;

    // Replaces the first record with the same key (wildcards compared as plain
    // values) by a new one appended at the end.
    static void registerStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey,
                                   uint8_t asc, uint8_t ascq, const char* name);
    static void unregisterStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey,
                                     uint8_t asc, uint8_t ascq);
    static void registerLowLevelStatusName(uint32_t lowLevelStatus, const char* name);
    static void unregisterLowLevelStatusName(uint32_t lowLevelStatus);

    // The tables, created with their built-in records on first use.
    static StatusTable& statusTable();
    static LowLevelStatusTable& lowLevelStatusTable();

    // Texts of the outcomes the tables name by default.
    static const char* const STATUS_SUCCESS;
    static const char* const STATUS_FAILURE;
    static const char* const STATUS_COMMUNICATION_ERROR;
};

// Status of the last execution of a BMIC or SCSI command.
class SCSIStatus : public CommandStatus {
public:
    SCSIStatus() = default;

    uint32_t getLowLevelStatus() const override { return m_lowLevelStatus; }
    uint16_t getCommandStatus() const override { return m_commandStatus; }
    uint32_t getScsiStatus() const override { return m_scsiStatus; }
    bool hasStatusName() const override;
    const char* getStatusName() const override;

    uint8_t scsiStatus() const { return m_scsiStatus; }
    uint8_t senseKey() const { return m_senseKey; }
    uint8_t asc() const { return m_asc; }
    uint8_t ascq() const { return m_ascq; }
    // Sense-key-specific bytes 0 to 2 (SCSI family only); 0 for other indexes.
    uint8_t senseKeySpecific(unsigned int index) const { return index < 3 ? m_senseKeySpecific[index] : 0; }
    bool transportDelivered() const { return m_transportDelivered; }

protected:
    // Start of an execution: delivered, every value 0.
    void resetStatus();
    // The transport failed with this error.
    void recordTransportFailure(uint32_t lowLevelStatus);
    void recordDeviceStatus(uint16_t commandStatus, uint8_t scsiStatus);
    // The outcome rule, applied to the request's status fields after the
    // transport returned: records a transport failure or a device status.
    // True when a device status was recorded, whose sense the command family
    // then decodes.
    bool recordOutcome(uint32_t lowLevelStatus, uint16_t commandStatus, uint8_t scsiStatus);
    // The execution's result once the outcome is recorded: false for a
    // transport failure, the send's result when both statuses are 0, else
    // true exactly for data underrun (2) or overrun (3).
    bool outcomeResult(bool sent) const;
    void recordSense(uint8_t senseKey, uint8_t asc, uint8_t ascq);
    void recordSenseKeySpecific(uint8_t byte0, uint8_t byte1, uint8_t byte2);

private:
    const StatusRecord* findStatusRecord() const;

    bool m_transportDelivered = true;
    uint32_t m_lowLevelStatus = 0;
    uint16_t m_commandStatus = 0;
    uint8_t m_scsiStatus = 0;
    uint8_t m_senseKey = 0;
    uint8_t m_asc = 0;
    uint8_t m_ascq = 0;
    uint8_t m_senseKeySpecific[3] = {0, 0, 0};
};
