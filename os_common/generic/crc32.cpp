/*
 * Keeps the one CRC-32 lookup table, built at compile time, and the byte-at-a-time update that the
 * constructor and later Update calls feed through the member register. The register starts at all
 * ones, and GetValue applies the final XOR.
 */
#include "os_common/generic/crc32.h"

namespace {
// Constant-initialised: no thread ever sees it half built.
constexpr Crc32::Table kTable = Crc32::BuildTable();
// These checks tie the generated table and the reflected polynomial to the standard CRC-32 table,
// so a change to BuildTable or Reflect fails the build.
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);
static_assert(Crc32::Reflect(0x04C11DB7u, 32) == 0xEDB88320u);
} // namespace

const Crc32::Table& Crc32::GetTable()
{
    return kTable;
}

Crc32::Crc32(const void* data, std::size_t length)
{
    Update(data, length);
}

void Crc32::Reset()
{
    m_register = 0xFFFFFFFFu;
}

void Crc32::Update(const void* data, std::size_t length)
{
    if (data == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t value = m_register;
    for (std::size_t i = 0; i < length; ++i) {
        value = (value >> 8) ^ kTable[(value ^ bytes[i]) & 0xFFu];
    }
    m_register = value;
}
