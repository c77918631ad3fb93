// One page of a controller's sense-feature-pages reply, as the attribute
// publishers read it: found or not, its declared data length, and its data
// bytes. A data byte exists only when the page's declared length covers it
// and it lies inside the bytes the controller returned.
#pragma once

#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Operations {

class FeaturePageView {
public:
    // Looks the page up only when the controller answers feature pages.
    FeaturePageView(Schema::ReplyBytes reply, bool hasFeaturePages, uint8_t page, uint8_t subPage);

    bool found() const { return found_; }
    // The page's declared data length; 0 when the page is missing.
    uint16_t length() const { return length_; }
    // Data byte i (0 is the first byte after the 4-byte header).
    std::optional<uint8_t> byte(std::size_t index) const;
    // A bit of data byte i; false when that byte does not exist.
    bool bit(std::size_t index, unsigned bitNumber) const;

private:
    Schema::ReplyBytes data_;
    uint16_t length_ = 0;
    bool found_ = false;
};

} // namespace Operations
