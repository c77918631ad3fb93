/*
 * Builds the device node for an identified RAID controller, which speaks both BMIC and SCSI
 * through two transport bases and is known by its identity text. Discovery constructs it, then
 * SetRaidSupportFlags decodes the identify reply, or feature page 2 sub-page 1, into byte-sized
 * flags that the header's getters turn into bools. Equals and the "AC:" unique id both rest on the
 * identity alone, while Update takes over only the decoded flags from a fresh instance. AddChild
 * keeps arrays last by inserting each other child ahead of the first array.
 */
#include "storage_library/schema/arrayController.h"

#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

namespace {

// Byte offsets into the identify reply and bit masks applied to what is read there;
// kPageDataOffset is added to the page header offset that FindFeaturePage returns.
constexpr std::size_t kIdentifyFeatureWord = 184;
constexpr std::size_t kIdentifyQtxByte = 123;
constexpr std::size_t kIdentifyExtendedFeatureByte = 292;
constexpr uint32_t kNoParityRaidBit = 0x1;
constexpr uint8_t kQtxBit = 0x2;
constexpr uint8_t kExtendedFeatureMask = 0xFD;
constexpr std::size_t kPageDataOffset = 8;

} // namespace

ArrayController::ArrayController(const std::string& address, uint8_t /*flag*/, uint16_t firstBmicId,
                                 uint16_t secondBmicId, std::string identity)
    : ConcreteBMICDevice(address, firstBmicId, secondBmicId),
      ConcreteSCSIDevice(address),
      identity_(std::move(identity))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
}

// Copies the identity and every decoded flag; the operation registry base is default-constructed
// rather than copied from other.
ArrayController::ArrayController(const ArrayController& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ArrayController>(other),
      ConcreteBMICDevice(other),
      ConcreteSCSIDevice(other),
      DeviceOperationRegistry<ArrayController>(),
      identity_(other.identity_),
      parityRaid_(other.parityRaid_),
      qtx_(other.qtx_),
      raid5_(other.raid5_),
      transformationCacheSize_(other.transformationCacheSize_),
      powerlessTransformation_(other.powerlessTransformation_),
      extendedFeature_(other.extendedFeature_)
{
}

ArrayController::~ArrayController() = default;

bool ArrayController::Equals(const Core::Device& other) const
{
    // The null check rejects any device that asSameClass does not accept as an ArrayController, so
    // a device of another class never matches, even with the same identity.
    const ArrayController* controller = asSameClass<ArrayController>(other);
    return controller != nullptr && controller->identity_ == identity_;
}

std::string ArrayController::GetUniqueIdImpl() const
{
    return "AC:" + identity_;
}

Core::OperationReturn ArrayController::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorArrayController>(visitor, *this);
}

void ArrayController::Update(Core::DevicePtr device)
{
    // A null or differently typed device leaves this controller untouched; otherwise the
    // attributes are cleared and the six decoded fields taken over, while identity_ keeps its
    // value.
    const ArrayController* other = device ? asSameClass<ArrayController>(*device) : nullptr;
    if (other != nullptr) {
        clearAttributes();
        parityRaid_ = other->parityRaid_;
        qtx_ = other->qtx_;
        raid5_ = other->raid5_;
        transformationCacheSize_ = other->transformationCacheSize_;
        powerlessTransformation_ = other->powerlessTransformation_;
        extendedFeature_ = other->extendedFeature_;
    }
}

bool ArrayController::AddChild(Core::DevicePtr device)
{
    // Example: with children [drive, array A], adding an enclosure finds array A at index 1 and
    // inserts there, giving [drive, enclosure, array A]; adding array B keeps position at the end,
    // giving [drive, array A, array B].
    Core::DeviceIterator position = ChildrenEnd();
    if (!IsArrayDevice(device)) {
        for (Core::DeviceIterator it = ChildrenBegin(); it != ChildrenEnd(); ++it) {
            if (IsArrayDevice(*it)) {
                position = it;
                break;
            }
        }
    }
    return InsertChild(position, std::move(device));
}

void ArrayController::SetRaidSupportFlags(ReplyBytes identify, ReplyBytes featurePages, bool haveFeaturePages)
{
    if (haveFeaturePages) {
        // When feature page 2 sub-page 1 is found, parity RAID is set on, QTX is bit 10 of the
        // 32-bit word and RAID 5 is bit 3 of the byte, both at the header offset plus 8. A missing
        // page leaves all three flags as they were, which is 1, 0, 0 on a new controller.
        std::optional<std::size_t> page = FindFeaturePage(featurePages, 2, 1);
        if (page) {
            parityRaid_ = 1;
            qtx_ = (replyWord32(featurePages, *page + kPageDataOffset) >> 10) & 1U;
            raid5_ = (replyByte(featurePages, *page + kPageDataOffset) >> 3) & 1U;
        }
    } else {
        // A clear bit 0 in the word at offset 184 turns both parity RAID and RAID 5 on; a reply
        // too short for that word reads as 0 and so also reports both as supported.
        uint8_t parity = (replyWord32(identify, kIdentifyFeatureWord) & kNoParityRaidBit) == 0 ? 1 : 0;
        parityRaid_ = parity;
        raid5_ = parity;
        qtx_ = (replyByte(identify, kIdentifyQtxByte) & kQtxBit) != 0 ? 1 : 0;
    }
    // The flag starts on and goes off only when the extended identify data is valid and byte 292
    // has a bit other than 0x02 set; for example 0x02 keeps it on while 0x04 or 0x03 turns it off.
    extendedFeature_ = 1;
    if (IsExtendedIdentifyValid(identify) && (replyByte(identify, kIdentifyExtendedFeatureByte) & kExtendedFeatureMask) != 0) {
        extendedFeature_ = 0;
    }
}

void ArrayController::SetStateNotOk(const std::string& state)
{
    setAttribute(Core::AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_NOT_OK));
    setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_STATE, state));
}

} // namespace Schema
