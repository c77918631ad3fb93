#include "sim/storage/command_store.h"

#include <algorithm>
#include <cstring>

namespace sim::storage {

const char* DirectionName(Direction direction)
{
    switch (direction) {
    case Direction::None: return "none";
    case Direction::In: return "in";
    case Direction::Out: return "out";
    case Direction::Both: return "both";
    }
    return "none";
}

void CommandStore::Add(const CommandRecord& record)
{
    Add(record, record.bytes.data(), record.bytes.size(), record.dataOut.data(), record.dataOut.size());
}

void CommandStore::Add(const CommandRecord& record, const uint8_t* bytes, size_t bytesSize, const uint8_t* dataOut,
                       size_t dataOutSize)
{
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
    if (bytesSize + dataOutSize != 0) {
        uint8_t* held = Take(bytesSize + dataOutSize);
        if (bytesSize != 0) std::memcpy(held, bytes, bytesSize);
        if (dataOutSize != 0) std::memcpy(held + bytesSize, dataOut, dataOutSize);
        entry.bytes = held;
    }
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::min(kLargestChunk, std::max(kFirstChunk, count_)));
    }
    chunks_.back().push_back(entry);
    ++count_;
}

uint16_t CommandStore::KindIndex(const std::string& kind)
{
    for (size_t i = 0; i < kinds_.size(); ++i) {
        if (kinds_[i] == kind) return static_cast<uint16_t>(i);
    }
    kinds_.push_back(kind);
    return static_cast<uint16_t>(kinds_.size() - 1);
}

uint8_t* CommandStore::Take(size_t size)
{
    if (size > blockLeft_) {
        const size_t block = std::max(size, std::min(kLargestBlock, std::max(kFirstBlock, blockBytes_)));
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(block));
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
    record.dataOut.assign(entry.bytes + entry.bytesSize, entry.bytes + entry.bytesSize + entry.dataOutSize);
    record.dataOutCrc = entry.dataOutCrc;
    record.nvmeStatus = entry.nvmeStatus;
    record.timeoutSeconds = entry.timeoutSeconds;
    return record;
}

CommandRecord CommandStore::Last() const
{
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
