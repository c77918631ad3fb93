/*
 * Tests Crc32 against the standard check value 0xCBF43926 for "123456789" and against zlib's
 * crc32. The tests cover incremental updates, empty and null input, Reset, the lookup table,
 * Reflect and concurrent first use.
 */
#include "os_common/generic/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>
#include <vector>

namespace {

uint32_t ZlibCrc(const std::vector<unsigned char>& data)
{
    // Seeding with 0 gives zlib's value for the data on its own, with no earlier bytes.
    return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

TEST(Crc32, CheckValueAndEmptyInput)
{
    const char digits[] = "123456789";
    EXPECT_EQ(Crc32(digits, 9).GetValue(), 0xCBF43926u);
    EXPECT_EQ(Crc32(digits, 0).GetValue(), 0u);
    EXPECT_EQ(Crc32().GetValue(), 0u);
    // A null pointer counts as no bytes, even with a nonzero length.
    EXPECT_EQ(Crc32(nullptr, 5).GetValue(), 0u);
}

TEST(Crc32, PiecesGiveTheValueOfTheWhole)
{
    const char digits[] = "123456789";
    Crc32 crc(digits, 4);
    crc.Update(digits + 4, 5);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);
    crc.Update(digits, 0);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);
    // Reading the value does not disturb further updates.
    crc.Update(digits, 1);
    // Since reading the value leaves updates unaffected, one more "1" must equal the CRC of the
    // ten-character string.
    EXPECT_EQ(crc.GetValue(), Crc32("1234567891", 10).GetValue());
}

TEST(Crc32, ResetGivesTheValueOfNoBytes)
{
    Crc32 crc("abc", 3);
    crc.Reset();
    EXPECT_EQ(crc.GetValue(), 0u);
    crc.Update("123456789", 9);
    EXPECT_EQ(crc.GetValue(), 0xCBF43926u);
}

TEST(Crc32, TableIsTheStandardOne)
{
    const auto& table = Crc32::GetTable();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    const auto* zlibTable = get_crc_table();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[i], static_cast<uint32_t>(zlibTable[i])) << i;
    }
}

TEST(Crc32, Reflect)
{
    // Reflect reverses the low n bits and drops the higher ones; 0x04C11DB7 reversed over 32 bits
    // is 0xEDB88320, the reflected polynomial behind the table.
    EXPECT_EQ(Crc32::Reflect(0x1, 8), 0x80u);
    EXPECT_EQ(Crc32::Reflect(0x3, 4), 0xCu);
    EXPECT_EQ(Crc32::Reflect(0xF0, 4), 0x0u); // higher bits cleared
    EXPECT_EQ(Crc32::Reflect(0x04C11DB7u, 32), 0xEDB88320u);
    // A width of zero or below gives 0.
    EXPECT_EQ(Crc32::Reflect(0xFFFFFFFFu, 0), 0u);
    EXPECT_EQ(Crc32::Reflect(0xFFFFFFFFu, -3), 0u);
}

TEST(Crc32, MatchesZlibOnRandomBuffersAndSplitPoints)
{
    // A fixed seed makes every failing round reproducible; sizes run from 0 to 4999, so empty
    // buffers are included.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> data(random() % 5000);
        for (auto& b : data) {
            b = static_cast<unsigned char>(random());
        }
        const uint32_t expected = ZlibCrc(data);
        EXPECT_EQ(Crc32(data.data(), data.size()).GetValue(), expected);

        Crc32 pieces;
        std::size_t offset = 0;
        while (offset < data.size()) {
            // Pieces of 0 to 96 bytes include zero-length updates, and the last piece is cut to
            // fit the remaining data.
            const std::size_t piece = std::min<std::size_t>(random() % 97, data.size() - offset);
            pieces.Update(data.data() + offset, piece);
            offset += piece;
        }
        EXPECT_EQ(pieces.GetValue(), expected) << "round " << round;
    }
}

TEST(Crc32, ConcurrentFirstUseAgrees)
{
    std::vector<std::thread> threads;
    std::vector<uint32_t> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Eight threads compute their first CRC at the same time, so any table shared between them
        // is used concurrently, and each must still return the check value.
        threads.emplace_back([&results, i] { results[i] = Crc32("123456789", 9).GetValue(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (uint32_t value : results) {
        EXPECT_EQ(value, 0xCBF43926u);
    }
}

} // namespace
