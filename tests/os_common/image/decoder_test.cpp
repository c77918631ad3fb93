/*
 * Tests Decoder by building images the way it is expected to read them: a little-endian CRC-32 of
 * the payload, then the payload enciphered, then the whole buffer enciphered again, each layer
 * with 64-cycle XTEA on 8-byte blocks that end strictly before the buffer's end. Apply must strip
 * both layers and the CRC, write the payload length back through its size argument, and return
 * null on a CRC mismatch or on input too short or missing. Further tests cover parsing and
 * generating key texts, the 15-bit random generator, and building a decoder from the key
 * environment setting.
 */
#include "os_common/image/decoder.h"

#include "os_common/installer/componentLogger.h"
#include "platform/windows.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using VelaComponent::Decoder;

// Fixed key halves shared by most tests; each test encodes and decodes with the same pair.
const uint64_t KeyHigh = 0x0001020304050607ull;
const uint64_t KeyLow = 0x08090A0B0C0D0E0Full;

// Splits the two halves into the four 32-bit words XTEA takes, the upper word of each half first.
void KeyWords(uint64_t high, uint64_t low, uint32_t key[4])
{
    key[0] = static_cast<uint32_t>(high >> 32);
    key[1] = static_cast<uint32_t>(high);
    key[2] = static_cast<uint32_t>(low >> 32);
    key[3] = static_cast<uint32_t>(low);
}

uint32_t Le(const unsigned char* p)
{
    // The last byte is cast before shifting so bit 31 is never shifted into a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writes v in the same little-endian order Le reads, so PutLe(p, Le(p)) leaves p unchanged.
void PutLe(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Enciphers every block the decoder deciphers (offset 8i with 8i + 8 < length).
void EncipherBlocks(std::vector<unsigned char>& bytes, const uint32_t key[4])
{
    // The strict "<" leaves plain a block that ends exactly at the buffer's end: for 16 bytes only
    // offset 0 is enciphered, for 17 offsets 0 and 8.
    for (size_t offset = 0; offset + 8 < bytes.size(); offset += 8) {
        uint32_t block[2] = {Le(&bytes[offset]), Le(&bytes[offset + 4])};
        VelaComponent::XteaEncipher(64, block, key);
        PutLe(&bytes[offset], block[0]);
        PutLe(&bytes[offset + 4], block[1]);
    }
}

// The enciphered image of a payload: CRC-32 (zlib's) in front, two layers.
std::vector<unsigned char> Encode(const std::vector<unsigned char>& payload, uint64_t high, uint64_t low)
{
    uint32_t key[4];
    KeyWords(high, low, key);
    std::vector<unsigned char> inner = payload;
    EncipherBlocks(inner, key);
    std::vector<unsigned char> image(4);
    // The CRC covers the plain payload, so it can be checked only after both layers are removed.
    PutLe(image.data(), static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size()))));
    image.insert(image.end(), inner.begin(), inner.end());
    // The outer layer spans CRC and inner bytes together: in a 12-byte image its one block holds
    // the CRC and payload bytes 0..3.
    EncipherBlocks(image, key);
    return image;
}

std::vector<unsigned char> Payload(size_t length)
{
    std::vector<unsigned char> payload(length);
    for (size_t i = 0; i < length; ++i) {
        // Each byte depends on its position, so a misplaced or wrongly deciphered block fails the
        // comparison.
        payload[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    return payload;
}

// Each triple is checked both ways at 32 cycles: deciphering the ciphertext gives the plaintext,
// and enciphering that result restores the ciphertext.
TEST(Xtea, PublishedVectorsAt32Cycles)
{
    struct Vector {
        uint32_t key[4];
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    const Vector vectors[] = {
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
        {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    };
    for (const Vector& v : vectors) {
        uint32_t block[2] = {v.cipher[0], v.cipher[1]};
        VelaComponent::XteaDecipher(32, block, v.key);
        EXPECT_EQ(block[0], v.plain[0]);
        EXPECT_EQ(block[1], v.plain[1]);
        VelaComponent::XteaEncipher(32, block, v.key);
        EXPECT_EQ(block[0], v.cipher[0]);
        EXPECT_EQ(block[1], v.cipher[1]);
    }
}

TEST(Decoder, RoundTripsEveryLength)
{
    Decoder decoder(KeyHigh, KeyLow, nullptr);
    // 64 is also the cycle count Encode uses.
    EXPECT_EQ(decoder.GetRounds(), 64u);
    // Lengths 0..41 reach every remainder modulo 8 on both layers, including payloads too short
    // for any inner block.
    for (size_t length = 0; length <= 41; ++length) {
        const std::vector<unsigned char> payload = Payload(length);
        const std::vector<unsigned char> image = Encode(payload, KeyHigh, KeyLow);
        uint64_t size = image.size();
        std::unique_ptr<unsigned char[]> result = decoder.Apply(image.data(), size);
        // Apply reads the image size from size and writes back the payload size, four less.
        ASSERT_EQ(size, length);
        // An empty payload still carries the CRC of no bytes.
        ASSERT_NE(result, nullptr) << length;
        EXPECT_EQ(std::vector<unsigned char>(result.get(), result.get() + size), payload) << length;
    }
}

TEST(Decoder, TwelveByteInputDeciphersOnlyTheFirstOuterBlock)
{
    const std::vector<unsigned char> payload = Payload(8);
    const std::vector<unsigned char> image = Encode(payload, KeyHigh, KeyLow);
    ASSERT_EQ(image.size(), 12u);
    // No inner block qualifies and bytes 8..11 lie outside the outer block:
    // the payload's last four bytes travel as they are.
    EXPECT_TRUE(std::equal(payload.begin() + 4, payload.end(), image.begin() + 8));
    Decoder decoder(KeyHigh, KeyLow, nullptr);
    uint64_t size = image.size();
    auto result = decoder.Apply(image.data(), size);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(result.get(), result.get() + 8), payload);
}

TEST(Decoder, CrcMismatchLogsBothValuesAndGivesNothing)
{
    ComponentLogger logger;
    const std::vector<unsigned char> payload = Payload(40);
    // The image is 44 bytes: outer blocks cover bytes 0..39, since offset 40 fails 48 < 44, and
    // inner blocks cover payload bytes 0..31, so byte 43, payload byte 39, lies in neither.
    std::vector<unsigned char> image = Encode(payload, KeyHigh, KeyLow);
    image[43] ^= 0x01;  // last payload byte, outside every enciphered block
    Decoder decoder(KeyHigh, KeyLow, &logger);
    uint64_t size = image.size();
    EXPECT_EQ(decoder.Apply(image.data(), size), nullptr);
    // Even on the failed check size holds the payload length; only the null result marks the
    // failure.
    EXPECT_EQ(size, 40u);
    std::vector<unsigned char> changed = payload;
    changed[39] ^= 0x01;
    const unsigned long computed = crc32(0L, changed.data(), 40);
    const unsigned long stored = crc32(0L, payload.data(), 40);
    // The CRC computed over the decoded bytes comes first, the stored one second, both in decimal.
    const std::string expected = "CRC check failed " + std::to_string(computed) + " vs " + std::to_string(stored);
    EXPECT_NE(logger.GetEngineeringLogStream()->GetText().find(expected), std::string::npos);
    EXPECT_EQ(logger.GetSummaryText(), "");
}

TEST(Decoder, WrongKeyFailsTheCrc)
{
    const std::vector<unsigned char> image = Encode(Payload(64), KeyHigh, KeyLow);
    // One changed key word garbles the deciphered bytes, so the CRC over them no longer matches.
    Decoder decoder(KeyHigh, KeyLow + 1, nullptr);
    uint64_t size = image.size();
    EXPECT_EQ(decoder.Apply(image.data(), size), nullptr);
}

TEST(Decoder, RefusesNoDataAndInputsShorterThanTheCrc)
{
    Decoder decoder(KeyHigh, KeyLow, nullptr);
    const unsigned char bytes[3] = {1, 2, 3};
    // Under four bytes there is no room for the CRC; size is left as given.
    for (uint64_t length : {0ull, 1ull, 2ull, 3ull}) {
        uint64_t size = length;
        EXPECT_EQ(decoder.Apply(bytes, size), nullptr);
        EXPECT_EQ(size, length);
    }
    uint64_t size = 8;
    EXPECT_EQ(decoder.Apply(nullptr, size), nullptr);
    EXPECT_EQ(size, 8u);
}

TEST(Decoder, CopiesDecodeAlike)
{
    const std::vector<unsigned char> image = Encode(Payload(20), KeyHigh, KeyLow);
    Decoder original(KeyHigh, KeyLow, nullptr);
    Decoder copy(original);
    uint64_t size = image.size();
    EXPECT_NE(copy.Apply(image.data(), size), nullptr);
}

TEST(KeyText, DecomposesCharactersMostSignificantFirst)
{
    uint64_t high = 1;
    uint64_t low = 2;
    // Dashes are dropped and each of the 16 characters becomes one byte, the first eight filling
    // high and the rest low, first character in the top byte.
    ASSERT_TRUE(VelaComponent::DecomposeKeyText("ABCD-EFGH-IJKL-MNOP", high, low));
    EXPECT_EQ(high, 0x4142434445464748ull);
    EXPECT_EQ(low, 0x494A4B4C4D4E4F50ull);
}

TEST(KeyText, MalformedTextsLeaveTheHalvesAlone)
{
    // A group of eight, a last group of three, a first group of three, an empty text and two
    // groups are all refused, and both outputs keep their old values.
    for (const char* text : {"ABCDEFGH-IJKL-MNOP", "ABCD-EFGH-IJKL-MNO", "ABC-DEFG-HIJK-LMNO", "", "ABCD-EFGH"}) {
        uint64_t high = 1;
        uint64_t low = 2;
        EXPECT_FALSE(VelaComponent::DecomposeKeyText(text, high, low)) << text;
        EXPECT_EQ(high, 1u);
        EXPECT_EQ(low, 2u);
    }
}

TEST(KeyText, SameSeedSameTextAndGeneratorLeftAlone)
{
    VelaComponent::SeedRandom(12345);
    // Advancing once first makes the state compared below a mid-sequence one rather than the bare
    // seed.
    VelaComponent::NextRandom();
    const uint32_t state = VelaComponent::GetRandomState();
    // The text depends only on its argument and leaves the shared generator's state as it found
    // it, so two calls with 77 match and 78 differs.
    const std::string first = VelaComponent::MakeKeyText(77);
    EXPECT_EQ(VelaComponent::GetRandomState(), state);
    const std::string second = VelaComponent::MakeKeyText(77);
    EXPECT_EQ(first, second);
    EXPECT_NE(VelaComponent::MakeKeyText(78), first);
    // Four groups of four alphanumerics with dashes at 4, 9 and 14, the shape DecomposeKeyText
    // accepts.
    ASSERT_EQ(first.size(), 19u);
    for (size_t i = 0; i < first.size(); ++i) {
        if (i == 4 || i == 9 || i == 14) {
            EXPECT_EQ(first[i], '-');
        } else {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(first[i]))) << first;
        }
    }
    uint64_t high = 0;
    uint64_t low = 0;
    EXPECT_TRUE(VelaComponent::DecomposeKeyText(first, high, low));
}

TEST(Random, ValuesStayInFifteenBits)
{
    VelaComponent::SeedRandom(1);
    for (int i = 0; i < 1000; ++i) {
        const int value = VelaComponent::NextRandom();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767);
    }
}

// Sets an environment variable for the scope of a test (an empty value
// removes it).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name)
    {
        std::size_t required = 0;
        // Called first without a buffer to learn the required size, terminator included; zero
        // means the variable is unset and previous stays empty.
        getenv_s(&required, nullptr, 0, name);
        if (required != 0) {
            std::vector<char> buffer(required);
            getenv_s(&required, buffer.data(), buffer.size(), name);
            previous = buffer.data();
        }
        _putenv_s(name, value);
    }
    // Puts the old value back on scope exit so a setting does not carry into later tests.
    ~ScopedEnvironment() { _putenv_s(name, previous.c_str()); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass
    // Decoder::KeySettingName.
    const char* name;
    std::string previous;
};

TEST(DecoderSetting, EnvironmentKeyTextReplacesTheBuiltInKey)
{
    const std::vector<unsigned char> payload = Payload(33);
    uint64_t high = 0;
    uint64_t low = 0;
    // The image is made with the halves parsed from the very text the setting will hold.
    ASSERT_TRUE(VelaComponent::DecomposeKeyText("k3yA-B1cd-Zz09-q8R7", high, low));
    const std::vector<unsigned char> image = Encode(payload, high, low);
    {
        ScopedEnvironment setting(Decoder::KeySettingName, "k3yA-B1cd-Zz09-q8R7");
        Decoder decoder = Decoder::FromKeySetting(nullptr);
        uint64_t size = image.size();
        EXPECT_NE(decoder.Apply(image.data(), size), nullptr);
    }
    {
        // The built-in key does not decode it.
        ScopedEnvironment setting(Decoder::KeySettingName, "");
        Decoder decoder = Decoder::FromKeySetting(nullptr);
        uint64_t size = image.size();
        EXPECT_EQ(decoder.Apply(image.data(), size), nullptr);
    }
}

TEST(DecoderSetting, MalformedSettingIsRefusedWithoutShowingIt)
{
    for (const char* text : {"secret-not-a-key", "k3yA-B1cd-Zz09", "k3zQK7zuQf28r8G5"}) {
        ComponentLogger logger;
        ScopedEnvironment setting(Decoder::KeySettingName, text);
        try {
            Decoder::FromKeySetting(&logger);
            ADD_FAILURE() << text << " was taken";
        } catch (const Decoder::MalformedKeyException& failure) {
            EXPECT_EQ(failure.GetMessage(), "Failed to decompose key");
            EXPECT_EQ(failure.GetDetail(), "The image key setting VELA_IMAGE_KEY is not a key text");
        }
        // The refused setting's value must not reach the engineering log.
        EXPECT_EQ(logger.GetEngineeringLogStream()->GetText().find(text), std::string::npos);
    }
}

} // namespace
