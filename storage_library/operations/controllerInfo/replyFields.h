// Reading the controller's replies for the attribute publishers: every field
// is checked against the bytes actually received, so a field that lies beyond
// them reads as absent and leaves its attribute unpublished.
#pragma once

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/core/device.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/controllerInfo/featurePageView.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Operations {

// The unsigned little-endian field of width 1, 2, 4 or 8 bytes at offset.
inline std::optional<uint64_t> replyField(Schema::ReplyBytes reply, std::size_t offset, unsigned int width)
{
    uint64_t value = 0;
    if (!readLittleEndian(reply.data(), reply.size(), offset, width, value)) {
        return std::nullopt;
    }
    return value;
}

// The characters of a fixed-width text field up to its first NUL; a field
// that ends beyond the reply is cut at the reply's end.
std::string replyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);
// The bytes of the field as they are (zero bytes included); cut at the
// reply's end.
std::string replyChars(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);

} // namespace Operations

namespace Operations::ReplyFields {

using Schema::ReplyBytes;

// Unsigned little-endian fields; none where the field is not wholly received.
std::optional<uint8_t> byteAt(ReplyBytes reply, std::size_t offset);
std::optional<uint16_t> word16At(ReplyBytes reply, std::size_t offset);
std::optional<uint32_t> word32At(ReplyBytes reply, std::size_t offset);
// One bit of the byte, or of the 32-bit word, at the offset.
std::optional<bool> byteBit(ReplyBytes reply, std::size_t offset, unsigned bit);
std::optional<bool> wordBit(ReplyBytes reply, std::size_t offset, unsigned bit);
// The characters of a fixed-width text field up to its first NUL; none when
// the field is not wholly received.
std::optional<std::string> textAt(ReplyBytes reply, std::size_t offset, std::size_t width);

// Three-valued logic over facts that may be absent: allOf is false as soon as
// one fact is known false, anyOf true as soon as one is known true;
// otherwise an absent fact makes the answer absent.
std::optional<bool> allOf(std::initializer_list<std::optional<bool>> facts);
std::optional<bool> anyOf(std::initializer_list<std::optional<bool>> facts);
std::optional<bool> negated(std::optional<bool> fact);
template <class T>
std::optional<bool> nonZero(std::optional<T> value)
{
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

// One page of a sense-feature-pages reply read as facts: a bit the page's
// length does not cover is false (the feature is not reported), a bit the
// page covers but the reply does not hold is absent.
class FeaturePage {
public:
    // Page `page`, sub-page `subPage` of the reply; absent when the reply was
    // not read (hasFeaturePages false) or does not hold the page.
    FeaturePage(ReplyBytes pages, bool hasFeaturePages, uint8_t page, uint8_t subPage);

    bool present() const { return view_.found(); }
    uint16_t length() const { return view_.length(); }
    // Data byte i when the page is present, its length exceeds i and the
    // byte was received; otherwise none.
    std::optional<uint8_t> byte(std::size_t index) const;
    // Bit of data byte i: false when the page is missing or too short for
    // the byte (the page says the feature is not there), absent when the page
    // claims the byte but the reply ends before it.
    std::optional<bool> bit(std::size_t index, unsigned bit) const;
    // As bit(), with a least data length other than index + 1.
    std::optional<bool> bitWithLength(std::size_t index, unsigned bit, std::size_t leastLength) const;
    // Little-endian 32-bit field at data byte i, under the same rules.
    std::optional<uint32_t> word32(std::size_t index, std::size_t leastLength) const;

private:
    FeaturePageView view_;
};

// The controller's identify-controller predicates, answered only from the
// bytes received.
bool isExtended(ReplyBytes identify);
bool isExtended2(ReplyBytes identify);
// A bit of the first (268) or second (286) extended flags word: false from a
// reply not extended past the word.
std::optional<bool> extendedFlag(ReplyBytes identify, unsigned bit);
std::optional<bool> extended2Flag(ReplyBytes identify, unsigned bit);

// Publishing on the controller (a text that may be empty: publishText of
// attributeWriters.h). A boolean attribute takes the value named
// after it ("ATTR_NAME_X" -> "ATTR_VALUE_X_TRUE" / "_FALSE"); an absent value
// publishes nothing.
using Operations::booleanAttributeValue;
using Operations::booleanValue;
void setFlag(Core::Device& device, const char* name, std::optional<bool> value);
void setText(Core::Device& device, const std::string& name, const std::string& text);
template <class T>
void setNumber(Core::Device& device, const std::string& name, std::optional<T> value)
{
    if (value) {
        device.setAttribute(Core::AttributePair(name, Core::AttributeValue(*value)));
    }
}
void erase(Core::Device& device, std::initializer_list<const char*> names);

// The controller as an array controller (its facts and transports), or null.
Schema::ArrayController* arrayController(const Core::DevicePtr& device);
// The controller's extended-feature flag (on for a device that is no array
// controller).
bool extendedFeaturesOn(const Core::DevicePtr& device);
// Logical drive count: byte 0, or the 16-bit field at 154 when byte 0 is FFh.
std::optional<uint16_t> logicalDriveCount(ReplyBytes identify);

// The bytes of a controller command's reply that the controller returned.
template <class Command>
ReplyBytes receivedReply(const Command& command)
{
    return ReplyBytes(command.getBuffer().bytes(), command.replyLength());
}

// A command whose failure only means there is nothing to add: sent unless
// the local result has already failed; its failure goes into that result.
// True when it was sent and succeeded.
template <class Command>
bool sendSilently(Command& command, Schema::ArrayController& controller, Core::OperationReturn& local)
{
    if (!local.isSuccess()) {
        return false;
    }
    executeCommandAndPublishStatus(command, controller, local);
    return local.isSuccess();
}

} // namespace Operations::ReplyFields
