// Decoder of enciphered firmware images.
//
// An enciphered image is XTEA-enciphered in two layers under a 128-bit key
// built into the component: once the outer layer is deciphered, bytes 0..3
// hold the CRC-32 (little-endian) of the payload that follows, whose inner
// layer is then deciphered. This only obscures the image format. The key is
// not secret from anyone who holds the component, so a matching CRC says that
// the file was deciphered with our key and is intact, not that it is genuine.
//
// The key is a setting: the environment variable VELA_IMAGE_KEY may give it as
// a key text (four groups of four letters or digits joined by "-"); without
// it the built-in key applies, and a setting that is not a key text is
// refused (MalformedKeyException), never replaced by the built-in key. The key text and its halves are never logged,
// printed or written anywhere.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/image/imageOperator.h"

#include <cstdint>
#include <memory>
#include <string>

class ComponentLogger;

namespace VelaComponent {

class Decoder : public EncryptionBase {
public:
    VELA_EXCEPTION_CLASS(MalformedKeyException, RuntimeExceptionBase, "Failed to decompose key");

    // Name of the environment variable holding the key text.
    static const char* const KeySettingName;
    // Seed of the built-in key text (MakeKeyText).
    static const uint32_t BuiltInKeySeed;

    Decoder(uint64_t keyHigh, uint64_t keyLow, ComponentLogger* logger);
    Decoder(const Decoder& other) = default;
    Decoder& operator=(const Decoder& other) = default;
    ~Decoder() override;

    // Deciphers both layers and checks the CRC. Returns the payload (size
    // becomes the input size - 4), or null: for no data, for an input shorter
    // than the CRC field (size unchanged), or when the CRC does not match
    // (size already set to the payload's length). Allocation failure throws
    // std::bad_alloc.
    std::unique_ptr<unsigned char[]> Apply(const unsigned char* data, uint64_t& size) const override;

    unsigned GetRounds() const { return rounds; }

    // The decoder under the key setting (the environment's key text when it
    // is well formed, else the built-in key).
    static Decoder FromKeySetting(ComponentLogger* logger);

private:
    void KeyWords(uint32_t words[4]) const;

    uint64_t keyHigh;
    uint64_t keyLow;
    unsigned rounds;
    ComponentLogger* logger;
};

// XTEA on one block of two 32-bit words, with the given number of cycles.
void XteaDecipher(unsigned cycles, uint32_t block[2], const uint32_t key[4]);
void XteaEncipher(unsigned cycles, uint32_t block[2], const uint32_t key[4]);

// Key text of a seed: 16 letters and digits in four groups of four joined by
// "-". The same seed always gives the same text; the generator's state is
// left as it was.
std::string MakeKeyText(uint32_t seed);
// Reads a key text: high half from the first 8 characters, low half from the
// last 8 (first character most significant). False, halves unchanged, unless
// exactly 16 characters are read.
bool DecomposeKeyText(const std::string& text, uint64_t& high, uint64_t& low);

// The component's own linear congruential generator (values 0..32767).
void SeedRandom(uint32_t seed);
int NextRandom();
// Current state, for callers that must put it back.
uint32_t GetRandomState();

} // namespace VelaComponent
