// Placeholder of the command-status table until the command transport builds
// it: registration of status names keyed by command status and SCSI sense.
#pragma once

#include "storage_library/common/list.h"

#include <cstdint>
#include <string>

class CommandStatus {
public:
    struct Record {
        uint16_t commandStatus;
        uint8_t scsiStatus;
        uint8_t senseKey;
        uint8_t asc;
        uint8_t ascq;
        std::string statusName;
    };
    typedef Common::list<Record> RecordList;

    // Adds the record, replacing one with the same five key fields.
    static void registerStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey, uint8_t asc,
                                   uint8_t ascq, const std::string& statusName);
    static RecordList& records();
};
