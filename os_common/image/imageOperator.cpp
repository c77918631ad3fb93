#include "os_common/image/imageOperator.h"

#include <algorithm>

EncryptionBase::Key64::Key64(uint64_t value)
{
    AppendValue(value);
}

EncryptionBase::Key64::~Key64()
{
    // The key bytes do not outlive the key.
    std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
}

void EncryptionBase::Key64::AppendValue(uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
}

EncryptionBase::Key128::Key128(uint64_t high, uint64_t low)
{
    AppendValue(high);
    AppendValue(low);
}

EncryptionBase::Key128::~Key128() = default;
