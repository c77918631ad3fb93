// The record of every command a device received, and the store that keeps
// them in arrival order without memory of their own per command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::storage {

enum class Direction : uint8_t { None, In, Out, Both };
const char* DirectionName(Direction direction);

struct CommandRecord {
    uint64_t timeMs = 0;
    uint32_t ioctl = 0;
    std::string kind;              // "scsi", "ata", "ioctl"
    std::vector<uint8_t> bytes;    // CDB, task file or request header
    Direction direction = Direction::None;
    uint32_t length = 0;           // data length asked for
    uint8_t status = 0;            // SCSI or ATA status
    uint32_t error = 0;            // Windows error of the I/O control
    // What moved: the bytes the device returned (data-in) or took
    // (data-out), and the data-out bytes as they arrived: whole up to
    // kDataOutKept bytes, and always their CRC-32 (zlib's polynomial).
    uint32_t transferred = 0;
    std::vector<uint8_t> dataOut;
    uint32_t dataOutCrc = 0;
    static constexpr size_t kDataOutKept = 64;

    uint16_t nvmeStatus = 0;       // NVMe admin commands: the whole status (type in the high byte)
    uint32_t timeoutSeconds = 0;   // the time-out of the request that carried it
};

// The records in arrival order. A record's fields sit in chunks that never
// move, its bytes and kept data-out bytes in large blocks of bytes: keeping
// a command asks for memory once per many commands, and holds only what the
// record says.
class CommandStore {
public:
    CommandStore() = default;
    CommandStore(const CommandStore&) = delete;
    CommandStore& operator=(const CommandStore&) = delete;

    // Keeps a record as it stands (its data-out bytes cut to kDataOutKept).
    void Add(const CommandRecord& record);
    // Keeps the fields of `record` with the given bytes and data-out bytes
    // (of which the first kDataOutKept are kept) in place of its own.
    void Add(const CommandRecord& record, const uint8_t* bytes, size_t bytesSize, const uint8_t* dataOut,
             size_t dataOutSize);

    size_t Size() const { return count_; }
    // The last record kept; the store must not be empty.
    CommandRecord Last() const;
    std::vector<CommandRecord> All() const;

private:
    struct Entry {
        uint64_t timeMs;
        const uint8_t* bytes; // the bytes, then the kept data-out bytes
        uint32_t ioctl;
        uint32_t bytesSize;
        uint32_t dataOutSize;
        uint32_t length;
        uint32_t error;
        uint32_t transferred;
        uint32_t dataOutCrc;
        uint32_t timeoutSeconds;
        uint16_t nvmeStatus;
        uint8_t status;
        Direction direction;
        uint16_t kind; // index into kinds_
    };
    CommandRecord Expand(const Entry& entry) const;
    uint16_t KindIndex(const std::string& kind);
    uint8_t* Take(size_t size);

    // Entries in chunks, each reserved whole: the first kFirstChunk
    // entries, then each as large as all before it up to kLargestChunk.
    static constexpr size_t kFirstChunk = 16;
    static constexpr size_t kLargestChunk = 1024;
    std::vector<std::vector<Entry>> chunks_;
    size_t count_ = 0;
    // Blocks of bytes, filled in turn: the first of kFirstBlock bytes, then
    // each as large as all before it up to kLargestBlock (most devices
    // receive a few dozen commands, a drive being flashed thousands). A
    // record larger than the next block has one of its own.
    static constexpr size_t kFirstBlock = 512;
    static constexpr size_t kLargestBlock = 64 * 1024;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t blockBytes_ = 0; // the size of all blocks so far
    size_t blockLeft_ = 0;
    uint8_t* blockNext_ = nullptr;
    std::vector<std::string> kinds_;
};

} // namespace sim::storage
