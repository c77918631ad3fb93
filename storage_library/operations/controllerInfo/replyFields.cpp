/*
 * Reads typed fields out of controller reply buffers so that a field not wholly received comes
 * back as an absent optional, then combines such optional facts with three-valued logic before
 * they are published as device attributes. The integer readers all go through replyField, the bit
 * readers go through the integer readers, and FeaturePage adds the page-length rule on top of a
 * FeaturePageView. The setFlag and setNumber helpers write nothing for an absent value, so a short
 * reply leaves that attribute as it was. The Operations-level replyText and replyChars work
 * differently: they clip a field to the received bytes and give an empty string when none of it
 * arrived.
 */
#include "storage_library/operations/controllerInfo/replyFields.h"

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <algorithm>
#include <cstring>

namespace Operations::ReplyFields {

std::optional<uint8_t> byteAt(ReplyBytes reply, std::size_t offset)
{
    // Width 1 means replyField has already read a single byte, so the narrowing cast below loses
    // nothing; word16At and word32At rely on the same match between width and result type.
    const std::optional<uint64_t> value = replyField(reply, offset, 1);
    return value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
}

std::optional<uint16_t> word16At(ReplyBytes reply, std::size_t offset)
{
    const std::optional<uint64_t> value = replyField(reply, offset, 2);
    return value ? std::optional<uint16_t>(static_cast<uint16_t>(*value)) : std::nullopt;
}

std::optional<uint32_t> word32At(ReplyBytes reply, std::size_t offset)
{
    const std::optional<uint64_t> value = replyField(reply, offset, 4);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

// Bit 0 is the least significant; for example byte 0x81 gives true for bits 0 and 7 and false for
// bits 1 to 6.
std::optional<bool> byteBit(ReplyBytes reply, std::size_t offset, unsigned bit)
{
    const std::optional<uint8_t> value = byteAt(reply, offset);
    return value ? std::optional<bool>(((*value >> bit) & 1u) != 0) : std::nullopt;
}

// The bit numbers 0 to 31 count from the least significant bit of the little-endian word, so bit 8
// is bit 0 of the second byte.
std::optional<bool> wordBit(ReplyBytes reply, std::size_t offset, unsigned bit)
{
    const std::optional<uint32_t> value = word32At(reply, offset);
    return value ? std::optional<bool>(((*value >> bit) & 1u) != 0) : std::nullopt;
}

std::optional<std::string> textAt(ReplyBytes reply, std::size_t offset, std::size_t width)
{
    // The test is split in two so that offset + width is never computed and cannot wrap. For
    // example, with 10 bytes received, offset 8 and width 4 fail because 4 > 2, and offset 10 with
    // width 0 passes as an empty field.
    if (offset > reply.size() || width > reply.size() - offset) {
        return std::nullopt;
    }
    return Common::fixedFieldToString(reinterpret_cast<const char*>(reply.data() + offset), width);
}

std::optional<bool> allOf(std::initializer_list<std::optional<bool>> facts)
{
    // A known false returns at once even when an earlier fact was absent, so {absent, false} gives
    // false, {true, absent} gives absent, and an empty list gives true.
    bool known = true;
    for (const std::optional<bool>& fact : facts) {
        if (fact && !*fact) {
            return false;
        }
        known = known && fact.has_value();
    }
    return known ? std::optional<bool>(true) : std::nullopt;
}

// This mirrors allOf: {absent, true} gives true, {false, absent} gives absent, and an empty list
// gives false.
std::optional<bool> anyOf(std::initializer_list<std::optional<bool>> facts)
{
    bool known = true;
    for (const std::optional<bool>& fact : facts) {
        if (fact && *fact) {
            return true;
        }
        known = known && fact.has_value();
    }
    return known ? std::optional<bool>(false) : std::nullopt;
}

std::optional<bool> negated(std::optional<bool> fact)
{
    return fact ? std::optional<bool>(!*fact) : std::nullopt;
}

FeaturePage::FeaturePage(ReplyBytes pages, bool hasFeaturePages, uint8_t page, uint8_t subPage)
    : view_(pages, hasFeaturePages, page, subPage)
{
}

std::optional<uint8_t> FeaturePage::byte(std::size_t index) const
{
    return view_.byte(index);
}

std::optional<bool> FeaturePage::bit(std::size_t index, unsigned bit) const
{
    // The page must be long enough to cover the byte itself; for index 2 it needs a data length of
    // at least 3.
    return bitWithLength(index, bit, index + 1);
}

std::optional<bool> FeaturePage::bitWithLength(std::size_t index, unsigned bit, std::size_t leastLength) const
{
    // A missing page, or one too short for the byte or the requested least length, counts as the
    // controller not reporting the feature, so the result is a known false rather than absent.
    if (!present() || length() < leastLength || length() <= index) {
        return false;
    }
    const std::optional<uint8_t> value = view_.byte(index);
    return value ? std::optional<bool>(((*value >> bit) & 1u) != 0) : std::nullopt;
}

std::optional<uint32_t> FeaturePage::word32(std::size_t index, std::size_t leastLength) const
{
    // Unlike bit(), a page too short for the four bytes makes the field absent, not zero, because
    // there is no meaningful default for a number.
    if (!present() || length() < leastLength || length() < index + 4) {
        return std::nullopt;
    }
    uint32_t value = 0;
    // The bytes are taken from index + 3 down to index, each shifted in below the previous ones,
    // so data bytes 01 02 03 04 give 0x04030201.
    for (std::size_t i = 4; i-- > 0;) {
        const std::optional<uint8_t> b = view_.byte(index + i);
        if (!b) {
            return std::nullopt;
        }
        value = (value << 8) | *b;
    }
    return value;
}

bool isExtended(ReplyBytes identify)
{
    // The && short-circuits, so isIdentifyControllerExtended is consulted only when the flags word
    // at 268 is wholly within the reply.
    return word32At(identify, 268).has_value() && isIdentifyControllerExtended(identify);
}

// Same guard as isExtended, for the word at 286.
bool isExtended2(ReplyBytes identify)
{
    return word32At(identify, 286).has_value() && isIdentifyControllerExtended2(identify);
}

std::optional<bool> extendedFlag(ReplyBytes identify, unsigned bit)
{
    // When isExtended holds, the word at 268 was received, so wordBit returns a value; the result
    // is therefore never absent in practice.
    return isExtended(identify) ? wordBit(identify, 268, bit) : std::optional<bool>(false);
}

std::optional<bool> extended2Flag(ReplyBytes identify, unsigned bit)
{
    return isExtended2(identify) ? wordBit(identify, 286, bit) : std::optional<bool>(false);
}

void setFlag(Core::Device& device, const char* name, std::optional<bool> value)
{
    // An absent value skips the write entirely, so any attribute already on the device under this
    // name stays unchanged.
    if (value) {
        device.setAttribute(Core::AttributePair(name, booleanAttributeValue(name, *value)));
    }
}

void setText(Core::Device& device, const std::string& name, const std::string& text)
{
    // Unlike setFlag this always writes, so an empty text replaces whatever value was there.
    device.setAttribute(Core::AttributePair(name, Core::AttributeValue(text)));
}

void erase(Core::Device& device, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        // Names are passed through constantText before removal, matching how the other publishers
        // key their attributes.
        device.removeAttribute(constantText(name));
    }
}

Schema::ArrayController* arrayController(const Core::DevicePtr& device)
{
    // dynamic_cast yields null for a device of any other type, and null is also what comes out for
    // an empty pointer.
    return dynamic_cast<Schema::ArrayController*>(device.get());
}

bool extendedFeaturesOn(const Core::DevicePtr& device)
{
    const Schema::ArrayController* array = arrayController(device);
    // A device that is not an array controller, or an empty pointer, counts as having extended
    // features on.
    return array == nullptr || array->GetExtendedFeatureFlag();
}

std::optional<uint16_t> logicalDriveCount(ReplyBytes identify)
{
    const std::optional<uint8_t> count = byteAt(identify, 0);
    if (!count) {
        return std::nullopt;
    }
    // 0xFF in byte 0 means the count does not fit there and is read from the 16-bit field at 154
    // instead; for example byte 0 = 5 gives 5, while FFh with 300 at 154 gives 300. A reply that
    // ends before 156 bytes makes the count absent.
    if (*count == 0xFF) {
        return word16At(identify, 154);
    }
    return *count;
}

} // namespace Operations::ReplyFields

namespace Operations {

namespace {

std::size_t widthInside(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    // Clips the field to the bytes received: 20 bytes, offset 16 and width 8 give 4, while any
    // offset at or past the end gives 0.
    return offset >= reply.size() ? 0 : std::min(width, reply.size() - offset);
}

} // namespace

std::string replyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t inside = widthInside(reply, offset, width);
    if (inside == 0) {
        return std::string();
    }
    // A zero clipped width returns early, so the data pointer is never offset at or past the end
    // of the reply.
    return Common::stringFromCharArray(reinterpret_cast<const char*>(reply.data() + offset), inside);
}

std::string replyChars(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t inside = widthInside(reply, offset, width);
    if (inside == 0) {
        return std::string();
    }
    // The bytes are copied as they are, embedded zero bytes included, for fields that are not
    // NUL-terminated text.
    return std::string(reinterpret_cast<const char*>(reply.data() + offset), inside);
}

} // namespace Operations
