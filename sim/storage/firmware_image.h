// The simulated firmware image format, the one examples/make-sample-package.sh
// writes:
//   bytes 0..7    "VELAFW01"
//   bytes 8..23   product id, NUL-padded
//   bytes 24..39  version, NUL-padded
//   bytes 40..43  payload length, little-endian
//   payload
//   last 4 bytes  CRC-32 of everything before it, little-endian
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

inline constexpr size_t kImageHeaderSize = 44;
inline constexpr size_t kImageTrailerSize = 4;

enum class ImageCheck {
    Ok,
    Truncated,    // shorter than its header says
    NotAnImage,   // no header of the format
    BadCrc,       // the CRC-32 does not match
    WrongProduct, // an image for another model
};

const char* ImageCheckName(ImageCheck check);

struct ImageInfo {
    ImageCheck check = ImageCheck::NotAnImage;
    std::string product;
    std::string version;
};

// Checks an image as a device would before accepting it: header, length,
// CRC and the product it is for (an empty expected product takes any).
ImageInfo CheckImage(const uint8_t* data, size_t size, const std::string& expectedProduct);

// The same check over an image that arrives in pieces, in order, without
// holding it: the header is kept, the CRC runs over the bytes as they pass
// and the trailer is caught on its way. Check gives what CheckImage gives
// over all the bytes added since the start (bytes past the image's length
// included, as CheckImage ignores them).
class ImageStream {
public:
    // `crc`, when given, is the CRC-32 of the piece's bytes: a piece wholly
    // under the image's CRC is then folded in without reading it again.
    void Add(const uint8_t* data, size_t size, std::optional<uint32_t> crc = std::nullopt);
    void Restart() { *this = ImageStream(); }
    uint64_t Received() const { return received_; }
    // Whether the first bytes name the format (false until 8 bytes are in).
    bool IsImage() const;
    // The length the header announces (header, payload and trailer); 0
    // until the header is in.
    uint64_t ExpectedSize() const;
    ImageInfo Check(const std::string& expectedProduct) const;

private:
    uint64_t received_ = 0;
    uint8_t header_[kImageHeaderSize] = {};
    uint32_t crc_ = 0; // over the bytes before the trailer received so far
    uint8_t trailer_[kImageTrailerSize] = {};
};

// The CRC-32 (zlib's) of the bytes.
uint32_t Crc32(const uint8_t* data, size_t size);

// Builds an image of the format (tests, generators).
std::vector<uint8_t> BuildImage(const std::string& product, const std::string& version,
                                const std::vector<uint8_t>& payload);

} // namespace sim::storage
