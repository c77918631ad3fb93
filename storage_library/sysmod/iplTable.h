// The system's boot order (initial program load table), read once per process
// from the platform's boot-order record "MVHORD" through the system record
// reader. Only a platform whose reader has a source supports it; on every
// other platform the table is unsupported and the boot controller status is
// not read at all.
#pragma once

#include "storage_library/sysmod/systemRecordReader.h"

#include <cstdint>

namespace Core::SysMod {

class IPLTable {
public:
    using RecordReader = SystemRecordReader::Source;

    static constexpr int32_t kCapacity = 256;

    // Whether the platform can read the boot-order record.
    static bool isSupported();
    // The first boot entry's bus byte and 32-bit id (stored big-endian) match.
    // False while the record has not been read successfully: an unread buffer
    // is no answer.
    static bool isFirstBootEntry(uint8_t bus, uint32_t id);
    // Whether the one load of the record succeeded (loads it if needed).
    static bool isLoaded();

    // Installs the system record reader's source; none on this platform.
    // Installing one (or none) forgets a loaded table, so the next question
    // reads the record again.
    static void setRecordReader(RecordReader reader);

private:
    static void load();
};

} // namespace Core::SysMod
