/*
 * Checks and builds images of the format described in the header. CheckImage feeds a whole buffer
 * through an ImageStream. ImageStream::Add copies the 44-byte header, folds every byte before the
 * trailer into a running CRC-32 and catches the 4 trailer bytes, so Check can compare them with
 * that CRC and the product field. BuildImage writes the same layout.
 */
#include "sim/storage/firmware_image.h"

#include <algorithm>
#include <cstring>
#include <isa-l/crc.h>
#include <zlib.h>

namespace sim::storage {

// An empty range yields 0, the CRC-32 of no bytes, without calling into isa-l.
uint32_t Crc32(const uint8_t* data, size_t size)
{
    // The CRC-32 of zlib and gzip (reflected, initial and final inversion).
    return size == 0 ? 0 : crc32_gzip_refl(0, data, size);
}

namespace {
// Only its eight characters are written and compared; the terminating NUL is never used.
constexpr char kMagic[] = "VELAFW01";

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Stops at the first NUL or at `width`, so "AB" padded with NULs gives "AB", and a 16-byte field
// with no NUL gives all 16 bytes.
std::string Field(const uint8_t* p, size_t width)
{
    size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutField(std::vector<uint8_t>& out, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
} // namespace

const char* ImageCheckName(ImageCheck check)
{
    switch (check) {
    case ImageCheck::Ok: return "ok";
    case ImageCheck::Truncated: return "truncated";
    case ImageCheck::NotAnImage: return "not an image";
    case ImageCheck::BadCrc: return "bad CRC";
    case ImageCheck::WrongProduct: return "wrong product";
    }
    return "unknown";
}

ImageInfo CheckImage(const uint8_t* data, size_t size, const std::string& expectedProduct)
{
    // A null buffer gives the default ImageInfo, which reports NotAnImage.
    if (data == nullptr) return ImageInfo{};
    ImageStream stream;
    stream.Add(data, size);
    return stream.Check(expectedProduct);
}

void ImageStream::Add(const uint8_t* data, size_t size, std::optional<uint32_t> crc)
{
    if (size == 0) return;
    uint64_t at = received_;
    received_ += size;
    // The caller's CRC is used only when the whole piece lies after the header and before the
    // trailer, so it covers exactly bytes under the image's CRC; crc32_combine then appends it
    // without reading the data.
    if (crc && at >= kImageHeaderSize && IsImage() && at + size <= ExpectedSize() - kImageTrailerSize) {
        crc_ = static_cast<uint32_t>(crc32_combine(crc_, *crc, static_cast<z_off_t>(size)));
        return;
    }
    // The header is kept; it is always under the CRC.
    if (at < kImageHeaderSize) {
        // For example, at 40 with 10 bytes: 4 bytes finish the header and the other 6 go on to the
        // payload or trailer.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kImageHeaderSize - at));
        std::memcpy(header_ + at, data, n);
        crc_ = crc32_gzip_refl(crc_, data, n);
        data += n;
        size -= n;
        at += n;
    }
    // Bytes in no known format are judged on their first bytes alone.
    if (size == 0 || !IsImage()) return;
    // Header plus payload: a 100-byte payload gives 144, and the trailer is bytes 144 to 147.
    const uint64_t covered = ExpectedSize() - kImageTrailerSize;
    if (at < covered) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, covered - at));
        crc_ = crc32_gzip_refl(crc_, data, n);
        data += n;
        size -= n;
        at += n;
    }
    // Bytes past the trailer are dropped, as Check ignores them.
    for (; size > 0 && at < covered + kImageTrailerSize; ++data, --size, ++at) {
        trailer_[at - covered] = *data;
    }
}

bool ImageStream::IsImage() const
{
    return received_ >= 8 && std::memcmp(header_, kMagic, 8) == 0;
}

uint64_t ImageStream::ExpectedSize() const
{
    if (received_ < kImageHeaderSize) return 0;
    // Summed in 64 bits, so a payload length near UINT32_MAX cannot wrap.
    return kImageHeaderSize + uint64_t{Le32(header_ + 40)} + kImageTrailerSize;
}

ImageInfo ImageStream::Check(const std::string& expectedProduct) const
{
    ImageInfo info;
    if (!IsImage()) {
        info.check = ImageCheck::NotAnImage;
        return info;
    }
    if (received_ < kImageHeaderSize + kImageTrailerSize) {
        info.check = ImageCheck::Truncated;
        return info;
    }
    info.product = Field(header_ + 8, 16);
    info.version = Field(header_ + 24, 16);
    if (received_ < ExpectedSize()) {
        info.check = ImageCheck::Truncated;
        return info;
    }
    if (crc_ != Le32(trailer_)) {
        info.check = ImageCheck::BadCrc;
        return info;
    }
    if (!expectedProduct.empty() && info.product != expectedProduct) {
        info.check = ImageCheck::WrongProduct;
        return info;
    }
    info.check = ImageCheck::Ok;
    return info;
}

std::vector<uint8_t> BuildImage(const std::string& product, const std::string& version,
                                const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    PutField(out, product, 16);
    PutField(out, version, 16);
    PutLe32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // The CRC covers the header and payload, which is everything written so far.
    PutLe32(out, Crc32(out.data(), out.size()));
    return out;
}

} // namespace sim::storage
