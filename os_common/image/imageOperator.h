// An operation that turns the bytes of a loaded image into new bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ImageOperator {
public:
    virtual ~ImageOperator() = default;
    // Returns the new bytes (owned by the caller) and sets size to their
    // length, or returns null.
    virtual std::unique_ptr<unsigned char[]> Apply(const unsigned char* data, uint64_t& size) const = 0;
};

class EncryptionBase : public ImageOperator {
public:
    // Key bytes, most significant byte of each 64-bit value first.
    class Key64 {
    public:
        explicit Key64(uint64_t value);
        virtual ~Key64();
        const std::vector<unsigned char>& Bytes() const { return bytes; }

    protected:
        Key64() = default;
        void AppendValue(uint64_t value);
        std::vector<unsigned char> bytes;
    };

    class Key128 : public Key64 {
    public:
        Key128(uint64_t high, uint64_t low);
        ~Key128() override;
    };
};
