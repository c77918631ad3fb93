/*
 * Locates one feature page in a reply and gives bounded access to its data bytes, which follow a
 * four-byte header carrying a 16-bit length at offset 2.
 */
#include "storage_library/operations/controllerInfo/featurePageView.h"

#include "storage_library/schema/arrayControllerFunctions.h"

namespace Operations {

namespace {
constexpr std::size_t kPageHeaderSize = 4;
} // namespace

FeaturePageView::FeaturePageView(Schema::ReplyBytes reply, bool hasFeaturePages, uint8_t page, uint8_t subPage)
{
    if (!hasFeaturePages) {
        return;
    }
    const std::optional<std::size_t> at = Schema::FindFeaturePage(reply, page, subPage);
    if (!at || *at + kPageHeaderSize > reply.size()) {
        return;
    }
    found_ = true;
    length_ = Schema::replyWord16(reply, *at + 2);
    data_ = reply.subspan(*at + kPageHeaderSize);
}

std::optional<uint8_t> FeaturePageView::byte(std::size_t index) const
{
    // Bounded by both the page's declared length and the bytes actually received; with a length of
    // 2, byte(3) is nullopt even in a longer reply.
    if (index >= length_ || index >= data_.size()) {
        return std::nullopt;
    }
    return data_[index];
}

bool FeaturePageView::bit(std::size_t index, unsigned bitNumber) const
{
    const std::optional<uint8_t> value = byte(index);
    return value && ((*value >> bitNumber) & 1u) != 0;
}

} // namespace Operations
