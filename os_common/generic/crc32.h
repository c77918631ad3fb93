// The standard CRC-32 (IEEE 802.3 / zlib: reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF), in one call or incrementally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class Crc32 {
public:
    Crc32() = default;
    Crc32(const void* data, std::size_t length);
    virtual ~Crc32() = default;

    // Starts over: the value is that of no bytes.
    virtual void Reset();
    // Folds length bytes into the register; null data adds nothing.
    virtual void Update(const void* data, std::size_t length);
    // The CRC of everything fed since the last reset; the register is kept.
    uint32_t GetValue() const { return m_register ^ 0xFFFFFFFFu; }

    // value with its low bits reversed (bit 0 becomes bit bits-1); higher
    // bits cleared; 0 when bits < 1.
    static constexpr uint32_t Reflect(uint32_t value, int bits)
    {
        if (bits < 1) {
            return 0;
        }
        uint32_t result = 0;
        for (int i = 0; i < bits && i < 32; ++i) {
            if ((value >> i) & 1u) {
                result |= 1u << (bits - 1 - i);
            }
        }
        return result;
    }

    using Table = std::array<uint32_t, 256>;
    // Entry i is the CRC remainder of the single byte i, reflected form.
    static constexpr Table BuildTable()
    {
        Table table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            }
            table[i] = value;
        }
        return table;
    }
    // The process-wide table, complete before any code runs.
    static const Table& GetTable();

private:
    uint32_t m_register = 0xFFFFFFFFu;
};
