/*
 * Stores command records compactly. Each Add turns a CommandRecord into a fixed-size Entry whose
 * kind is an index into a shared table of kind names. The entry's CDB bytes and kept data-out
 * bytes sit side by side in memory taken from a growing arena of blocks. Entries live in chunks
 * reserved in advance that never reallocate, and both chunks and arena blocks grow with what is
 * already stored. Last and All expand entries back into full CommandRecords.
 */
#include "sim/storage/command_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace sim::storage {

namespace {

// Memory of a store that holds many records: its pages are asked for in
// one call when it is taken, instead of one fault at a time as records
// reach them (a fault costs more than a thousand records' copying).
constexpr size_t kPrefaultFrom = 16 * 1024;

void Prefault(void* memory, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    // Regions below 16 KiB are left to fault normally.
    if (size < kPrefaultFrom) return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Only whole pages inside the region are populated, since begin rounds up and end rounds down;
    // with 4096-byte pages, a region of 0x5000 bytes at 0x1010 covers 0x2000 to 0x6000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(page - 1);
    // A kernel without it leaves the pages to fault as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)size;
#endif
}

} // namespace

const char* DirectionName(Direction direction)
{
    switch (direction) {
    case Direction::None: return "none";
    case Direction::In: return "in";
    case Direction::Out: return "out";
    case Direction::Both: return "both";
    }
    // Values outside the enumerators also read as none.
    return "none";
}

void CommandStore::Add(const CommandRecord& record)
{
    Add(record, record.bytes.data(), record.bytes.size(), record.dataOut.data(), record.dataOut.size());
}

void CommandStore::Add(const CommandRecord& record, const uint8_t* bytes, size_t bytesSize, const uint8_t* dataOut,
                       size_t dataOutSize)
{
    // Data out beyond kDataOutKept is dropped, while the record's length and CRC are kept as
    // given.
    dataOutSize = std::min(dataOutSize, CommandRecord::kDataOutKept);
    Entry entry{};
    entry.timeMs = record.timeMs;
    entry.ioctl = record.ioctl;
    entry.bytesSize = static_cast<uint32_t>(bytesSize);
    entry.dataOutSize = static_cast<uint32_t>(dataOutSize);
    entry.length = record.length;
    entry.error = record.error;
    entry.transferred = record.transferred;
    entry.dataOutCrc = record.dataOutCrc;
    entry.timeoutSeconds = record.timeoutSeconds;
    entry.nvmeStatus = record.nvmeStatus;
    entry.status = record.status;
    entry.direction = record.direction;
    entry.kind = KindIndex(record.kind);
    // Records with neither bytes nor data out take no arena space, and entry.bytes stays null.
    if (bytesSize + dataOutSize != 0) {
        uint8_t* held = Take(bytesSize + dataOutSize);
        if (bytesSize != 0) std::memcpy(held, bytes, bytesSize);
        if (dataOutSize != 0) std::memcpy(held + bytesSize, dataOut, dataOutSize);
        entry.bytes = held;
    }
    // A new chunk is started only when the last one is full, so push_back never reallocates and
    // entries never move. The new chunk's capacity follows the count already stored, clamped
    // between kFirstChunk and kLargestChunk.
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::min(kLargestChunk, std::max(kFirstChunk, count_)));
        Prefault(chunks_.back().data(), chunks_.back().capacity() * sizeof(Entry));
    }
    chunks_.back().push_back(entry);
    ++count_;
}

uint16_t CommandStore::KindIndex(const std::string& kind)
{
    for (size_t i = 0; i < kinds_.size(); ++i) {
        // The first matching name returns its index; an unseen kind is appended and gets the next
        // index.
        if (kinds_[i] == kind) return static_cast<uint16_t>(i);
    }
    kinds_.push_back(kind);
    return static_cast<uint16_t>(kinds_.size() - 1);
}

uint8_t* CommandStore::Take(size_t size)
{
    if (size > blockLeft_) {
        // A new block is at least the request; otherwise it is the total already allocated,
        // clamped between kFirstBlock and kLargestBlock, so block sizes roughly double. Whatever
        // was left in the old block is not reused.
        const size_t block = std::max(size, std::min(kLargestBlock, std::max(kFirstBlock, blockBytes_)));
        // Left uninitialized, since every taken byte is written by the memcpy calls in Add.
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(block));
        Prefault(blocks_.back().get(), block);
        blockBytes_ += block;
        blockNext_ = blocks_.back().get();
        blockLeft_ = block;
    }
    uint8_t* taken = blockNext_;
    blockNext_ += size;
    blockLeft_ -= size;
    return taken;
}

CommandRecord CommandStore::Expand(const Entry& entry) const
{
    CommandRecord record;
    record.timeMs = entry.timeMs;
    record.ioctl = entry.ioctl;
    record.kind = kinds_[entry.kind];
    record.bytes.assign(entry.bytes, entry.bytes + entry.bytesSize);
    record.direction = entry.direction;
    record.length = entry.length;
    record.status = entry.status;
    record.error = entry.error;
    record.transferred = entry.transferred;
    // Data out follows the CDB bytes in the same arena span.
    record.dataOut.assign(entry.bytes + entry.bytesSize, entry.bytes + entry.bytesSize + entry.dataOutSize);
    record.dataOutCrc = entry.dataOutCrc;
    record.nvmeStatus = entry.nvmeStatus;
    record.timeoutSeconds = entry.timeoutSeconds;
    return record;
}

CommandRecord CommandStore::Last() const
{
    // Needs at least one record, because an empty store has no chunk to read.
    return Expand(chunks_.back().back());
}

std::vector<CommandRecord> CommandStore::All() const
{
    std::vector<CommandRecord> all;
    all.reserve(count_);
    for (const auto& chunk : chunks_) {
        for (const Entry& entry : chunk) all.push_back(Expand(entry));
    }
    return all;
}

} // namespace sim::storage
