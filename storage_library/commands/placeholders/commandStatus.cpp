/*
 * Keeps one process-wide list of status-name records; registering a record whose five key fields
 * match an existing one replaces it in place, and any other record is appended.
 */
#include "storage_library/commands/placeholders/commandStatus.h"

CommandStatus::RecordList& CommandStatus::records()
{
    // The list is a function-local static built on first call, so registrations made during the
    // static initialisation of other translation units find it ready.
    static RecordList table;
    return table;
}

void CommandStatus::registerStatusName(uint16_t commandStatus, uint8_t scsiStatus, uint8_t senseKey, uint8_t asc,
                                       uint8_t ascq, const std::string& statusName)
{
    const Record record{commandStatus, scsiStatus, senseKey, asc, ascq, statusName};
    // A linear scan; the name is not part of the key, so a new name for the same key overwrites
    // the old one.
    for (RecordList::iterator it = records().begin(); it != records().end(); ++it) {
        if (it->commandStatus == commandStatus && it->scsiStatus == scsiStatus && it->senseKey == senseKey &&
            it->asc == asc && it->ascq == ascq) {
            *it = record;
            return;
        }
    }
    records().push_back(record);
}
