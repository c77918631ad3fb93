/*
 * Caches the platform's boot-order record in process-wide state. The first query loads it once
 * through SystemRecordReader, and setRecordReader resets the state so the next query reads the
 * record again. The first boot entry is four big-endian id bytes followed by one bus byte.
 */
#include "storage_library/sysmod/iplTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Core::SysMod {

namespace {

constexpr char kRecordName[] = "MVHORD";
constexpr std::size_t kBusByte = 4;
constexpr std::size_t kFirstEntrySize = 5;

// Process-wide; loaded at most once, on the re-enumerating thread.
struct State {
    bool loaded = false;
    bool valid = false;
    int32_t count = IPLTable::kCapacity;
    std::array<uint8_t, IPLTable::kCapacity> entries{};
};

State& state()
{
    static State s;
    return s;
}

} // namespace

bool IPLTable::isSupported()
{
    return SystemRecordReader::instance().canRead();
}

void IPLTable::setRecordReader(RecordReader reader)
{
    state() = State();
    SystemRecordReader::instance().setSource(std::move(reader));
}

void IPLTable::load()
{
    State& s = state();
    if (s.loaded) {
        return;
    }
    // Set before reading, so a failed read is not retried until setRecordReader resets the state.
    s.loaded = true;
    s.count = kCapacity;
    s.entries.fill(0);
    int32_t count = kCapacity;
    const bool read = SystemRecordReader::instance().read(kRecordName, s.entries.data(), count);
    // The reader reports the bytes read in count; clamping keeps it within the 256-byte array, and
    // fewer than 5 bytes cannot hold a first entry.
    s.count = std::clamp<int32_t>(count, 0, kCapacity);
    s.valid = read && s.count >= static_cast<int32_t>(kFirstEntrySize);
}

bool IPLTable::isLoaded()
{
    load();
    return state().valid;
}

bool IPLTable::isFirstBootEntry(uint8_t bus, uint32_t id)
{
    load();
    const State& s = state();
    if (!s.valid || s.count <= 0) {
        return false;
    }
    // For example, bytes 00 00 01 02 followed by bus byte 03 match isFirstBootEntry(3, 0x102).
    const uint32_t firstId = (static_cast<uint32_t>(s.entries[0]) << 24) | (static_cast<uint32_t>(s.entries[1]) << 16) |
                             (static_cast<uint32_t>(s.entries[2]) << 8) | s.entries[3];
    return s.entries[kBusByte] == bus && firstId == id;
}

} // namespace Core::SysMod
