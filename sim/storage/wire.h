// Offset readers and writers over the bytes a request carries. The simulated
// devices decode every request with these, never with the library's record
// declarations, so a layout mistake cannot hide on both sides. Every read
// and write is checked against the length actually given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::wire {

// A view of a byte area with the length that may be touched.
class Bytes {
public:
    Bytes() = default;
    Bytes(uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool Fits(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }

    // Reads give 0 for bytes outside the area.
    uint8_t U8(size_t offset) const { return Fits(offset, 1) ? data_[offset] : 0; }
    uint16_t Le16(size_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    uint32_t Le32(size_t offset) const { return static_cast<uint32_t>(Le(offset, 4)); }
    uint64_t Le64(size_t offset) const { return Le(offset, 8); }
    uint16_t Be16(size_t offset) const { return static_cast<uint16_t>(Be(offset, 2)); }
    uint32_t Be24(size_t offset) const { return static_cast<uint32_t>(Be(offset, 3)); }
    uint32_t Be32(size_t offset) const { return static_cast<uint32_t>(Be(offset, 4)); }
    uint64_t Be64(size_t offset) const { return Be(offset, 8); }

    // Writes outside the area are dropped.
    void SetU8(size_t offset, uint8_t value) const
    {
        if (Fits(offset, 1)) data_[offset] = value;
    }
    // A field inside the area is written in one checked step; one that runs
    // past its end loses the bytes outside.
    void SetLe(size_t offset, uint64_t value, size_t width) const
    {
        if (Fits(offset, width)) {
            for (size_t i = 0; i < width; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            return;
        }
        for (size_t i = 0; i < width; ++i) SetU8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    }
    void SetBe(size_t offset, uint64_t value, size_t width) const
    {
        if (Fits(offset, width)) {
            for (size_t i = 0; i < width; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
            return;
        }
        for (size_t i = 0; i < width; ++i) SetU8(offset + i, static_cast<uint8_t>(value >> (8 * (width - 1 - i))));
    }
    void SetLe16(size_t offset, uint16_t value) const { SetLe(offset, value, 2); }
    void SetLe32(size_t offset, uint32_t value) const { SetLe(offset, value, 4); }
    void SetLe64(size_t offset, uint64_t value) const { SetLe(offset, value, 8); }
    void SetBe16(size_t offset, uint16_t value) const { SetBe(offset, value, 2); }
    void SetBe32(size_t offset, uint32_t value) const { SetBe(offset, value, 4); }
    void SetBe64(size_t offset, uint64_t value) const { SetBe(offset, value, 8); }

    // A text copied into a fixed field, padded with the given character.
    void SetText(size_t offset, std::string_view text, size_t width, char pad = ' ') const
    {
        if (Fits(offset, width)) {
            const size_t copied = text.size() < width ? text.size() : width;
            for (size_t i = 0; i < copied; ++i) data_[offset + i] = static_cast<uint8_t>(text[i]);
            if (width > copied) std::memset(data_ + offset + copied, static_cast<unsigned char>(pad), width - copied);
            return;
        }
        for (size_t i = 0; i < width; ++i) SetU8(offset + i, static_cast<uint8_t>(i < text.size() ? text[i] : pad));
    }
    // The characters of a fixed field up to its first NUL.
    std::string Text(size_t offset, size_t width) const { return std::string(TextView(offset, width)); }
    // The same characters, read where they stand.
    std::string_view TextView(size_t offset, size_t width) const
    {
        if (offset >= size_) return {};
        const size_t room = width < size_ - offset ? width : size_ - offset;
        const char* const begin = reinterpret_cast<const char*>(data_ + offset);
        const void* const nul = std::memchr(begin, 0, room);
        return {begin, nul == nullptr ? room : static_cast<size_t>(static_cast<const char*>(nul) - begin)};
    }

    // The part from offset on, at most count bytes (empty when outside).
    Bytes Sub(size_t offset, size_t count) const
    {
        if (offset > size_) return {};
        return {data_ + offset, count < size_ - offset ? count : size_ - offset};
    }
    void Zero() const
    {
        if (size_ > 0) std::memset(data_, 0, size_);
    }
    // Copies min(count, room) bytes from source to offset; the number copied.
    size_t CopyIn(size_t offset, const uint8_t* source, size_t count) const
    {
        if (offset > size_ || source == nullptr) return 0;
        const size_t n = count < size_ - offset ? count : size_ - offset;
        if (n > 0) std::memmove(data_ + offset, source, n);
        return n;
    }

private:
    uint64_t Le(size_t offset, size_t width) const
    {
        uint64_t value = 0;
        if (Fits(offset, width)) {
            for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(data_[offset + i]) << (8 * i);
            return value;
        }
        for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(U8(offset + i)) << (8 * i);
        return value;
    }
    uint64_t Be(size_t offset, size_t width) const
    {
        uint64_t value = 0;
        if (Fits(offset, width)) {
            for (size_t i = 0; i < width; ++i) value = (value << 8) | data_[offset + i];
            return value;
        }
        for (size_t i = 0; i < width; ++i) value = (value << 8) | U8(offset + i);
        return value;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Bytes as text, two upper-case hexadecimal digits a byte, and back;
// nothing for text that is not an even number of hexadecimal digits.
inline std::string HexText(const uint8_t* data, size_t size)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

inline std::optional<std::vector<uint8_t>> BytesOfHex(std::string_view text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

} // namespace sim::wire
