// The command store gives back every record as it was kept, in order.
#include "sim/storage/command_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sim::storage::CommandRecord;
using sim::storage::CommandStore;
using sim::storage::Direction;

std::vector<uint8_t> Counting(size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

void ExpectSame(const CommandRecord& got, const CommandRecord& want)
{
    EXPECT_EQ(got.timeMs, want.timeMs);
    EXPECT_EQ(got.ioctl, want.ioctl);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.direction, want.direction);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.transferred, want.transferred);
    EXPECT_EQ(got.dataOut, want.dataOut);
    EXPECT_EQ(got.dataOutCrc, want.dataOutCrc);
    EXPECT_EQ(got.nvmeStatus, want.nvmeStatus);
    EXPECT_EQ(got.timeoutSeconds, want.timeoutSeconds);
}

// Records of every size side by side: a long one after a short one, one
// longer than what is left of a block, one longer than a block, none at
// all; a shorter record never shows bytes of a longer one kept before it.
TEST(CommandStore, EveryRecordKeepsItsOwnBytes)
{
    struct Case {
        const char* kind;
        size_t bytes;
        size_t dataOut;     // data-out bytes the command carried
        size_t dataOutKept; // of which the record keeps
    };
    const Case cases[] = {
        {"scsi", 16, 512, 64}, {"scsi", 6, 10, 10},      {"csmi", 1021, 0, 0}, {"ata", 8, 0, 0},
        {"nvme", 64, 0, 0},    {"scsi", 10, 64, 64},     {"firmware", 24, 65, 64},
        {"ioctl", 0, 0, 0},    {"csmi", 70000, 300, 64}, {"scsi", 6, 0, 0},
    };
    CommandStore store;
    std::vector<CommandRecord> kept;
    for (size_t round = 0; round < 40; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const auto first = static_cast<uint8_t>(round * 16 + i);
            CommandRecord record;
            record.timeMs = 1000 + round;
            record.ioctl = 0x4D008 + static_cast<uint32_t>(i);
            record.kind = c.kind;
            record.direction = c.dataOut != 0 ? Direction::Out : Direction::In;
            record.length = static_cast<uint32_t>(c.dataOut + i);
            record.status = static_cast<uint8_t>(i);
            record.error = static_cast<uint32_t>(round);
            record.transferred = static_cast<uint32_t>(7 * i);
            record.dataOutCrc = 0xC0DE0000u + static_cast<uint32_t>(i);
            record.nvmeStatus = static_cast<uint16_t>(0x100 + i);
            record.timeoutSeconds = static_cast<uint32_t>(60 + round);
            const std::vector<uint8_t> bytes = Counting(c.bytes, first);
            const std::vector<uint8_t> dataOut = Counting(c.dataOut, static_cast<uint8_t>(first + 100));
            // Half go in as whole records, half with their bytes given apart.
            if (i % 2 == 0) {
                record.bytes = bytes;
                record.dataOut = dataOut;
                store.Add(record);
            } else {
                store.Add(record, bytes.data(), bytes.size(), dataOut.data(), dataOut.size());
                record.bytes = bytes;
            }
            record.dataOut = Counting(c.dataOutKept, static_cast<uint8_t>(first + 100));
            kept.push_back(record);
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(i));
            ExpectSame(store.Last(), record);
        }
    }
    ASSERT_EQ(store.Size(), kept.size());
    const std::vector<CommandRecord> all = store.All();
    ASSERT_EQ(all.size(), kept.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(all[i], kept[i]);
    }
}

} // namespace
