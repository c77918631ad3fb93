/*
 * Serves READ(16) and WRITE(16) from one process-wide store of written blocks, keyed by the device
 * model's address and guarded by a single mutex. Both commands go through EachBlock. It validates
 * the CDB range against the device and the data buffer before touching any block, then applies a
 * per-block read or write under the lock and sets the transferred byte count.
 */
#include "sim/storage/block_io.h"

#include <map>
#include <mutex>
#include <vector>

namespace sim::storage {

namespace {

constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kLbaOutOfRange = 0x21;
constexpr uint8_t kInvalidFieldInCdb = 0x24;

struct Blocks {
    std::mutex mutex;
    std::map<const DeviceModel*, std::map<uint64_t, std::vector<uint8_t>>> written;
};

Blocks& Store()
{
    // As a function-local static, the store is created on first use and shared by every device.
    static Blocks blocks;
    return blocks;
}

// The range of a READ(16) or WRITE(16), or false after a CHECK CONDITION.
bool Range(const DeviceModel& self, ScsiExchange& x, uint64_t& lba, uint32_t& count, uint32_t& blockSize)
{
    lba = x.cdb.Be64(2);
    count = x.cdb.Be32(10);
    // A node block size of 0 is treated as 512 bytes.
    blockSize = self.Node().blockSize == 0 ? 512 : self.Node().blockSize;
    // Comparing count with blocks - lba avoids overflowing lba + count; with 100 blocks and lba
    // 98, a count of 2 passes while a count of 3 fails.
    if (lba > self.Node().blocks || count > self.Node().blocks - lba) {
        x.CheckCondition(kIllegalRequest, kLbaOutOfRange, 0);
        return false;
    }
    // The product is widened to 64 bits before the comparison so a large count cannot wrap.
    if (static_cast<uint64_t>(count) * blockSize > x.data.size()) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return false;
    }
    return true;
}

// Runs the action on each block of the command's range, under the store's lock.
template <typename Action>
void EachBlock(DeviceModel& self, ScsiExchange& x, Action action)
{
    uint64_t lba = 0;
    uint32_t count = 0;
    uint32_t blockSize = 0;
    if (!Range(self, x, lba, count, blockSize)) return;
    Blocks& store = Store();
    std::lock_guard<std::mutex> guard(store.mutex);
    auto& written = store.written[&self];
    for (uint32_t i = 0; i < count; ++i) {
        action(written, lba + i, x.data.Sub(static_cast<size_t>(i) * blockSize, blockSize));
    }
    x.transferred = count * blockSize;
}

} // namespace

void Read16(DeviceModel& self, ScsiExchange& x)
{
    EachBlock(self, x, [](auto& written, uint64_t lba, wire::Bytes block) {
        const auto found = written.find(lba);
        // A block that was never written reads as zeros.
        if (found == written.end())
            block.Zero();
        else
            block.CopyIn(0, found->second.data(), found->second.size());
    });
}

void Write16(DeviceModel& self, ScsiExchange& x)
{
    EachBlock(self, x, [](auto& written, uint64_t lba, wire::Bytes block) {
        written[lba].assign(block.data(), block.data() + block.size());
    });
}

} // namespace sim::storage
