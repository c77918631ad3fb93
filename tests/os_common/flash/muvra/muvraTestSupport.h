// Helpers of the deferred-update image tests: an in-memory firmware image,
// a fixed local time, and readers of a finished image whose CRCs are checked
// against zlib.
#pragma once

#include "os_common/flash/muvra/muvraFormat.h"
#include "os_common/image/imageInterface.h"
#include "os_common/timing/commonTime.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace MuvraTest {

// A firmware image held in memory; an empty one has no data.
class MemoryImage : public ImageInterface {
public:
    // The bytes are moved in, so the image owns them.
    explicit MemoryImage(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
    // size bytes of a repeating pattern.
    static MemoryImage Pattern(std::size_t size)
    {
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Example: i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xFF = 222.
            bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
        }
        return MemoryImage(std::move(bytes));
    }
    // Returning null for an empty image matches the class comment above.
    unsigned char* GetData() override { return bytes.empty() ? nullptr : bytes.data(); }
    uint64_t GetSize() override { return bytes.size(); }
    // Apply ignores the operator and returns null.
    unsigned char* Apply(const ImageOperator&) override { return nullptr; }
    const std::vector<unsigned char>& Bytes() const { return bytes; }

private:
    std::vector<unsigned char> bytes;
};

// Local time fixed at 2019-04-23 12:34:56 while the object lives.
class FixedLocalTime : public TimeInterface {
public:
    FixedLocalTime()
    {
        // Zeroing first leaves every struct tm field not listed at 0. tm_year counts from 1900 and
        // tm_mon from zero.
        std::memset(&record, 0, sizeof(record));
        record.tm_year = 2019 - 1900;
        record.tm_mon = 3;
        record.tm_mday = 23;
        record.tm_hour = 12;
        record.tm_min = 34;
        record.tm_sec = 56;
        // Registers itself as CommonTime's clock. The destructor sets the clock back to null, so
        // each test keeps one instance alive around the code it calls.
        CommonTime::SetTimeInterface(this);
    }
    ~FixedLocalTime() override { CommonTime::SetTimeInterface(nullptr); }
    // GetTime returns a constant that does not depend on record.
    int64_t GetTime() override { return 1556022896; }
    struct tm* GetLocalTime(int64_t) override
    {
        // Each call overwrites copy and returns it, so a caller that changes the result leaves
        // record intact; the pointer stays valid until the next call.
        copy = record;
        return &copy;
    }

    // The packed date and time words the tests expect the builder to write for this fixed local
    // time.
    static constexpr uint32_t kDate = 0x07E30417;
    static constexpr uint32_t kTime = 0x000C2238;

private:
    struct tm record;
    struct tm copy;
};

inline uint32_t ZlibCrc(const unsigned char* data, std::size_t length)
{
    // The standard zlib CRC-32 started from 0, with the length narrowed to zlib's uInt.
    return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(length)));
}

// Read access to a finished image.
class ImageView {
public:
    ImageView(const unsigned char* data, std::size_t size) : bytes(data, data + size) {}
    explicit ImageView(std::vector<unsigned char> data) : bytes(std::move(data)) {}

    std::size_t Size() const { return bytes.size(); }
    const unsigned char* Data() const { return bytes.data(); }
    // at() bounds-checks the field's last byte and throws std::out_of_range before the load reads
    // from its first byte.
    uint32_t U32(std::size_t offset) const { return VelaComponent::Ddff::Load32(&bytes.at(offset + 3) - 3); }
    uint16_t U16(std::size_t offset) const { return VelaComponent::Ddff::Load16(&bytes.at(offset + 1) - 1); }
    uint8_t U8(std::size_t offset) const { return bytes.at(offset); }
    // width bytes as characters, zero bytes included.
    std::string Text(std::size_t offset, std::size_t width) const
    {
        (void)bytes.at(offset + width - 1);
        return std::string(reinterpret_cast<const char*>(bytes.data() + offset), width);
    }
    std::vector<unsigned char> Slice(std::size_t offset, std::size_t length) const
    {
        (void)bytes.at(offset + length - 1);
        return std::vector<unsigned char>(bytes.begin() + offset, bytes.begin() + offset + length);
    }

    uint32_t Header(std::size_t field) const { return U32(field); }
    uint32_t InstructionCount() const { return U32(DDFF_REQUEST_AT(dwInstructionCount)); }
    uint32_t DataOffset() const { return Header(DDFF_HEADER_AT(dwDataOffset)); }
    uint32_t DataSize() const { return Header(DDFF_HEADER_AT(dwDataSize)); }
    // Start of instruction record i.
    std::size_t Record(std::size_t i) const { return VelaComponent::Ddff::kFixedSize + 40 * i; }
    uint8_t Tag(std::size_t i) const { return U8(Record(i)); }
    // Byte 24 of a record is the first CDB byte. In a controller record it holds the command code.
    uint8_t CdbByte(std::size_t i, std::size_t n) const { return U8(Record(i) + 24 + n); }
    uint16_t Flags(std::size_t i) const { return U16(Record(i) + 2); }
    uint32_t ParameterFlags(std::size_t i) const { return U32(Record(i) + 4); }
    uint32_t SliceOffset(std::size_t i) const { return U32(Record(i) + 8); }
    uint32_t SliceLength(std::size_t i) const { return U32(Record(i) + 12); }
    // 'S' + CDB opcode, or 'C' + controller command, per record.
    std::string Program() const
    {
        std::string out;
        for (std::size_t i = 0; i < InstructionCount(); ++i) {
            if (!out.empty()) {
                out += " ";
            }
            char item[16];
            std::snprintf(item, sizeof(item), "%c%02X", Tag(i), CdbByte(i, 0));
            out += item;
        }
        return out;
    }

    // The four CRCs recomputed with zlib over the ranges of the format.
    void ExpectCrcsMatchZlib() const
    {
        // Checks four ranges: 44 status bytes at 48, dwRequestSize bytes at 92, the data area at
        // dwDataOffset, and bytes 12 to 47 of the header for dwCRC. The ASSERTs return before any
        // range that would run past the image.
        ASSERT_GE(Size(), VelaComponent::Ddff::kFixedSize);
        EXPECT_EQ(Header(DDFF_HEADER_AT(dwStatusCRC)), ZlibCrc(Data() + 48, 44));
        const uint32_t requestSize = Header(DDFF_HEADER_AT(dwRequestSize));
        ASSERT_LE(92u + requestSize, Size());
        EXPECT_EQ(Header(DDFF_HEADER_AT(dwRequestCRC)), ZlibCrc(Data() + 92, requestSize));
        // The sum is taken in 64 bits so that huge header values cannot wrap around.
        ASSERT_LE(static_cast<uint64_t>(DataOffset()) + DataSize(), Size());
        EXPECT_EQ(Header(DDFF_HEADER_AT(dwDataCRC)), ZlibCrc(Data() + DataOffset(), DataSize()));
        EXPECT_EQ(Header(DDFF_HEADER_AT(dwCRC)), ZlibCrc(Data() + 12, 36));
    }

private:
    std::vector<unsigned char> bytes;
};

} // namespace MuvraTest
