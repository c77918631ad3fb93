#include "os_common/image/decoder.h"

#include "os_common/generic/crc32.h"
#include "os_common/installer/componentLogger.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace VelaComponent {

namespace {

const uint32_t Delta = 0x9E3779B9u;

std::mutex randomLock;
uint32_t randomState = 1;

uint32_t ReadLittleEndian(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLittleEndian(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// Deciphers every block at 8i with 8i + 8 < length; the rest stays as it is.
void DecipherBlocks(unsigned char* buffer, uint64_t length, unsigned rounds, const uint32_t key[4])
{
    for (uint64_t offset = 0; offset + 8 < length; offset += 8) {
        uint32_t block[2] = {ReadLittleEndian(buffer + offset), ReadLittleEndian(buffer + offset + 4)};
        XteaDecipher(rounds, block, key);
        WriteLittleEndian(buffer + offset, block[0]);
        WriteLittleEndian(buffer + offset + 4, block[1]);
    }
}

// The setting's text; empty when it is not set.
std::string ReadSetting(const char* name)
{
    std::size_t required = 0;
    if (getenv_s(&required, nullptr, 0, name) != 0 || required == 0) {
        return std::string();
    }
    std::vector<char> buffer(required, '\0');
    if (getenv_s(&required, buffer.data(), buffer.size(), name) != 0) {
        return std::string();
    }
    std::string value(buffer.data());
    std::fill(buffer.begin(), buffer.end(), '\0');
    return value;
}

uint32_t NextState(uint32_t state)
{
    return state * 1103515245u + 12345u;
}

} // namespace

void XteaDecipher(unsigned cycles, uint32_t block[2], const uint32_t key[4])
{
    uint32_t y = block[0];
    uint32_t z = block[1];
    uint32_t sum = Delta * cycles;
    for (unsigned i = 0; i < cycles; ++i) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        sum -= Delta;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    }
    block[0] = y;
    block[1] = z;
}

void XteaEncipher(unsigned cycles, uint32_t block[2], const uint32_t key[4])
{
    uint32_t y = block[0];
    uint32_t z = block[1];
    uint32_t sum = 0;
    for (unsigned i = 0; i < cycles; ++i) {
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        sum += Delta;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
    }
    block[0] = y;
    block[1] = z;
}

const char* const Decoder::KeySettingName = "VELA_IMAGE_KEY";
const uint32_t Decoder::BuiltInKeySeed = 0x56454C41u;

Decoder::Decoder(uint64_t keyHigh, uint64_t keyLow, ComponentLogger* logger)
    : keyHigh(keyHigh), keyLow(keyLow), rounds(64), logger(logger)
{
}

Decoder::~Decoder()
{
    keyHigh = 0;
    keyLow = 0;
}

void Decoder::KeyWords(uint32_t words[4]) const
{
    Key128 key(keyHigh, keyLow);
    const std::vector<unsigned char>& bytes = key.Bytes();
    for (int j = 0; j < 4; ++j) {
        words[j] = (static_cast<uint32_t>(bytes[4 * j]) << 24) | (static_cast<uint32_t>(bytes[4 * j + 1]) << 16) |
                   (static_cast<uint32_t>(bytes[4 * j + 2]) << 8) | static_cast<uint32_t>(bytes[4 * j + 3]);
    }
}

std::unique_ptr<unsigned char[]> Decoder::Apply(const unsigned char* data, uint64_t& size) const
{
    const uint64_t length = size;
    if (data == nullptr || length < 4) {
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> work(new unsigned char[length]);
    std::unique_ptr<unsigned char[]> payload(new unsigned char[length - 4 == 0 ? 1 : length - 4]);
    std::memcpy(work.get(), data, length);

    uint32_t key[4];
    KeyWords(key);

    DecipherBlocks(work.get(), length, rounds, key);
    const uint32_t stored = ReadLittleEndian(work.get());
    const uint64_t payloadLength = length - 4;
    std::memcpy(payload.get(), work.get() + 4, payloadLength);
    DecipherBlocks(payload.get(), payloadLength, rounds, key);
    std::memset(key, 0, sizeof(key));

    Crc32 crc(payload.get(), static_cast<std::size_t>(payloadLength));
    const uint32_t computed = crc.GetValue();
    size = payloadLength;
    if (computed != stored) {
        if (logger != nullptr) {
            logger->Print(3, "CRC check failed %u vs %u\n", computed, stored);
        }
        return nullptr;
    }
    return payload;
}

Decoder Decoder::FromKeySetting(ComponentLogger* logger)
{
    uint64_t high = 0;
    uint64_t low = 0;
    std::string setting = ReadSetting(KeySettingName);
    if (!setting.empty()) {
        const bool wellFormed = DecomposeKeyText(setting, high, low);
        std::fill(setting.begin(), setting.end(), '\0');
        if (!wellFormed) {
            VELA_THROW_DETAIL(MalformedKeyException, "The image key setting " << KeySettingName
                                                                               << " is not a key text");
        }
        return Decoder(high, low, logger);
    }
    std::string text = MakeKeyText(BuiltInKeySeed);
    const bool wellFormed = DecomposeKeyText(text, high, low);
    std::fill(text.begin(), text.end(), '\0');
    if (!wellFormed) {
        VELA_THROW(MalformedKeyException);
    }
    return Decoder(high, low, logger);
}

void SeedRandom(uint32_t seed)
{
    std::lock_guard<std::mutex> guard(randomLock);
    randomState = seed;
}

int NextRandom()
{
    std::lock_guard<std::mutex> guard(randomLock);
    randomState = NextState(randomState);
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}

uint32_t GetRandomState()
{
    std::lock_guard<std::mutex> guard(randomLock);
    return randomState;
}

std::string MakeKeyText(uint32_t seed)
{
    // Characters are drawn from the codes '0' to 'z'; only letters and digits
    // are kept.
    const int first = '0';
    const int count = 'z' - '0' + 1;
    std::lock_guard<std::mutex> guard(randomLock);
    const uint32_t saved = randomState;
    uint32_t state = seed;
    std::string text;
    int accepted = 0;
    while (accepted < 16) {
        state = NextState(state);
        const int value = static_cast<int>((state >> 16) & 0x7FFF);
        const char c = static_cast<char>(first + value % count);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            continue;
        }
        text += c;
        ++accepted;
        if (accepted == 4 || accepted == 8 || accepted == 12) {
            text += '-';
        }
    }
    randomState = saved;
    return text;
}

bool DecomposeKeyText(const std::string& text, uint64_t& high, uint64_t& low)
{
    char c[16];
    const int read = std::sscanf(text.c_str(), "%c%c%c%c-%c%c%c%c-%c%c%c%c-%c%c%c%c\n", &c[0], &c[1], &c[2], &c[3],
                                 &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], &c[11], &c[12], &c[13], &c[14],
                                 &c[15]);
    if (read != 16) {
        return false;
    }
    uint64_t h = 0;
    uint64_t l = 0;
    for (int i = 0; i < 8; ++i) {
        h = (h << 8) | static_cast<unsigned char>(c[i]);
        l = (l << 8) | static_cast<unsigned char>(c[8 + i]);
    }
    std::memset(c, 0, sizeof(c));
    high = h;
    low = l;
    return true;
}

} // namespace VelaComponent
