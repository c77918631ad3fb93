/*
 * Tests FwImage, which reads a whole file through a file-handler type the first time its data or
 * size is asked for. A missing, empty or short-read file leaves the image empty, and the load is
 * tried again on the next access. Apply hands the bytes to an ImageOperator and replaces the
 * content, with the size the operator writes back, only when a result comes back; a throwing or
 * null-returning operator leaves the content as it was.
 */
#include "os_common/image/fwImage.h"

#include "fixtures/scopedSandbox.h"
#include "os_common/file/fileHandler.h"
#include "os_common/image/decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace {

using VelaComponent::FwImage;
using vela_test::ScopedSandbox;
// This instance reads through FileManager::FileHandler.
typedef FwImage<FileManager::FileHandler> FileImage;

std::string Text(ImageInterface& image)
{
    // Copies exactly GetSize bytes, so NUL bytes inside the image are kept.
    return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetSize());
}

TEST(FwImage, ReadsTheWholeFileOnFirstUse)
{
    ScopedSandbox sandbox;
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // The pattern i % 251 puts NUL bytes all through the 70000 bytes.
        content[i] = static_cast<char>(i % 251);
    }
    sandbox.WriteFile("fw/image.fw", content);
    FileImage image("C:\\fw\\image.fw");
    EXPECT_EQ(image.GetSize(), content.size());
    EXPECT_EQ(Text(image), content);
    EXPECT_EQ(image.GetPath(), "C:\\fw\\image.fw");
}

TEST(FwImage, MissingOrEmptyFileGivesAnEmptyImageAndIsTriedAgain)
{
    ScopedSandbox sandbox;
    FileImage missing("C:\\none.fw");
    EXPECT_EQ(missing.GetData(), nullptr);
    EXPECT_EQ(missing.GetSize(), 0u);
    sandbox.WriteFile("none.fw", "late");
    // An empty result is not kept: once the file exists, the next GetSize loads its four bytes.
    EXPECT_EQ(missing.GetSize(), 4u);

    sandbox.WriteFile("empty.fw", "");
    FileImage empty("C:\\empty.fw");
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);
    sandbox.WriteFile("empty.fw", "now");
    EXPECT_EQ(Text(empty), "now");
}

// An operator that turns the bytes into their upper-case form, or fails.
class UpperCase : public ImageOperator {
public:
    explicit UpperCase(bool fail) : fail(fail) {}
    // Appends '!' and raises size by one, showing that FwImage takes the new size from the
    // operator's in-out argument.
    std::unique_ptr<unsigned char[]> Apply(const unsigned char* data, uint64_t& size) const override
    {
        if (fail) {
            throw std::runtime_error("no");
        }
        std::unique_ptr<unsigned char[]> result(new unsigned char[size + 1]);
        for (uint64_t i = 0; i < size; ++i) {
            result[i] = static_cast<unsigned char>(std::toupper(data[i]));
        }
        result[size] = '!';
        size += 1;
        return result;
    }
    bool fail;
};

TEST(FwImage, ApplyReplacesTheContentOnlyOnSuccess)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("a.fw", "abc");
    FileImage image("C:\\a.fw");
    // The exception is caught inside Apply, which returns null and keeps "abc".
    EXPECT_EQ(image.Apply(UpperCase(true)), nullptr);
    EXPECT_EQ(Text(image), "abc");
    ASSERT_NE(image.Apply(UpperCase(false)), nullptr);
    EXPECT_EQ(Text(image), "ABC!");

    FileImage none("C:\\none.fw");
    EXPECT_EQ(none.Apply(UpperCase(false)), nullptr);
}

TEST(FwImage, DecoderFailureKeepsTheImage)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("enc.fw", std::string(24, 'q'));
    FileImage image("C:\\enc.fw");
    VelaComponent::Decoder decoder(1, 2, nullptr);
    // Twenty-four 'q' bytes carry no matching CRC, so the decoder returns null and the raw bytes
    // stay.
    EXPECT_EQ(image.Apply(decoder), nullptr);
    EXPECT_EQ(Text(image), std::string(24, 'q'));
}

TEST(FwImage, DecoderSuccessLeavesThePayload)
{
    ScopedSandbox sandbox;
    // Four CRC bytes and a four-byte payload: no block is enciphered.
    const std::string payload = "DATA";
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), 4));
    std::string file(4, '\0');
    for (int i = 0; i < 4; ++i) {
        file[i] = static_cast<char>(crc >> (8 * i));
    }
    // Eight bytes: offset 0 fails 0 + 8 < 8, so neither layer has a block and the key does not
    // matter; only the CRC is checked and stripped.
    sandbox.WriteFile("small.fw", file + payload);
    FileImage image("C:\\small.fw");
    VelaComponent::Decoder decoder(1, 2, nullptr);
    ASSERT_NE(image.Apply(decoder), nullptr);
    EXPECT_EQ(Text(image), payload);
}

// A file whose reads come up short.
class ShortFile {
public:
    ShortFile(const char*, int) {}
    bool Open(const char*, int) { return true; }
    int32_t Size() { return 10; }
    void Rewind() {}
    // Each read delivers one byte fewer than asked of the ten-byte file.
    int64_t Read(char*, uint64_t length) { return static_cast<int64_t>(length) - 1; }
    bool Close()
    {
        ++closes;
        return true;
    }
    std::string GetPath() const { return "short"; }
    int closes = 0;
};

TEST(FwImage, ShortReadGivesAnEmptyImage)
{
    FwImage<ShortFile> image("short");
    // A short read discards the data instead of keeping a partial image.
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_EQ(image.GetData(), nullptr);
}

} // namespace
