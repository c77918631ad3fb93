// The system's boot order (initial program load table), read once per process
// from the platform's boot-order record "MVHORD". Only a platform that has a
// reader for that record supports it; on every other platform the table is
// unsupported and the boot controller status is not read at all.
#pragma once

#include <cstdint>
#include <functional>

namespace Core::SysMod {

class IPLTable {
public:
    // Fills up to `count` bytes of the record into the buffer and sets count
    // to the bytes read; false when the record could not be read.
    using RecordReader = std::function<bool(const char* name, uint8_t* buffer, int32_t& count)>;

    static constexpr int32_t kCapacity = 256;

    // Whether the platform can read the boot-order record.
    static bool isSupported();
    // The first boot entry's bus byte and 32-bit id (stored big-endian) match.
    // False while the record has not been read successfully: an unread buffer
    // is no answer.
    static bool isFirstBootEntry(uint8_t bus, uint32_t id);
    // Whether the one load of the record succeeded (loads it if needed).
    static bool isLoaded();

    // The platform's reader; none on this platform. Installing one (or none)
    // forgets a loaded table, so the next question reads the record again.
    static void setRecordReader(RecordReader reader);

private:
    static void load();
};

} // namespace Core::SysMod
