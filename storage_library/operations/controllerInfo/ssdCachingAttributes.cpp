/*
 * Works out the controller's SSD caching capabilities and publishes them. When feature pages were
 * read the facts come from page 1 sub-page 2, and otherwise from the identify-controller reply.
 * Both sources fill one SsdCaching value, whose defaults stand in for anything the source does not
 * report. Publishing only goes past the two supported/enabled flags when caching is supported; at
 * that point the cache RAM information command is also sent for memory and algorithm figures.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <string>

namespace Operations {

namespace {

using namespace ReplyFields;

// The cache RAM reply describes up to this many algorithms, each in a 7-byte record starting at
// byte 11. A 16-bit length at byte 0 counts 9 header bytes plus 7 per record, so length 37 gives
// (37 - 9) / 7 = 4 records, at 11, 18, 25 and 32.
constexpr std::size_t kMaxAlgorithms = 4;
constexpr std::size_t kAlgorithmRecordSize = 7;
constexpr std::size_t kAlgorithmsStart = 11;
constexpr uint16_t kAlgorithmsHeaderLength = 9;

// What the controller reports of SSD caching.
struct SsdCaching {
    // These defaults are what gets published when the source says nothing: no support, version 0,
    // no RAID levels, and only the 64 KB cache line. fromIdentify never changes the line sizes.
    std::optional<bool> supported = false, enabled = false;
    std::optional<uint8_t> version = 0;
    std::optional<bool> raid1 = false, raid5 = false, raid6 = false, raid5WriteBack = false;
    std::optional<bool> configurableLine = false, line64 = true, line128 = false, line256 = false;
    bool limitsGiven = false;
    // The limits start absent and are filled only from a feature page of data length 16 or more.
    std::optional<uint32_t> maxStrip, minStrip, maxStripe, minStripe;
};

SsdCaching fromIdentify(ReplyBytes identify)
{
    SsdCaching s;
    s.supported = byteBit(identify, 124, 0);
    s.enabled = byteBit(identify, 124, 7);
    // With support unknown or off, version and RAID levels keep their defaults.
    if (s.supported.value_or(false)) {
        s.version = byteAt(identify, 125);
        // The RAID levels are reported from version 2 on.
        const std::optional<bool> levels =
            s.version ? std::optional<bool>(*s.version >= 2) : std::optional<bool>();
        s.raid1 = allOf({levels, byteBit(identify, 124, 1)});
        s.raid5 = allOf({levels, byteBit(identify, 124, 2)});
        s.raid6 = allOf({levels, byteBit(identify, 124, 3)});
        s.raid5WriteBack = allOf({levels, byteBit(identify, 124, 4)});
    }
    return s;
}

SsdCaching fromPage(const FeaturePage& page)
{
    SsdCaching s;
    // A missing page yields the defaults, so supported is false; the identify reply is not used as
    // a fallback.
    if (!page.present()) {
        return s;
    }
    s.supported = page.bit(0, 5);
    s.enabled = page.bit(1, 0);
    if (!s.supported.value_or(false)) {
        return s;
    }
    s.raid1 = page.bit(0, 1);
    s.raid5 = page.bit(0, 2);
    s.raid6 = page.bit(0, 3);
    s.raid5WriteBack = page.bit(0, 4);
    // The version byte is only trusted from a page long enough to contain it.
    if (page.length() >= 3) {
        s.version = page.byte(2);
    }
    if (page.length() >= 16) {
        s.limitsGiven = true;
        // Each limit needs its own four bytes as well as the data length of 16. At exactly 16,
        // maxStrip, minStrip and maxStripe are read (ending at bytes 6, 10 and 14) but minStripe
        // needs 19 and stays absent.
        s.maxStrip = page.word32(3, 16);
        s.minStrip = page.word32(7, 16);
        s.maxStripe = page.word32(11, 16);
        s.minStripe = page.word32(15, 16);
    }
    s.configurableLine = page.bit(0, 7);
    if (s.configurableLine.value_or(false)) {
        // The line sizes follow the limits; a page that ends before them
        // leaves the line sizes unknown.
        const std::optional<uint8_t> lines = page.byte(19);
        s.line64 = lines ? std::optional<bool>((*lines & 1u) != 0) : std::nullopt;
        s.line128 = lines ? std::optional<bool>((*lines & 2u) != 0) : std::nullopt;
        s.line256 = lines ? std::optional<bool>((*lines & 4u) != 0) : std::nullopt;
    }
    return s;
}

std::string algorithmName(std::size_t index, const char* field)
{
    // Builds the attribute name itself as text, so algorithm 2's type is published under
    // "ATTR_NAME_SSD_CACHING_ALGO2_TYPE".
    return "ATTR_NAME_SSD_CACHING_ALGO" + std::to_string(index) + "_" + field;
}

// Memory and caching algorithms from the cache RAM information; a failed
// read publishes nothing.
void publishCacheRam(Core::Device& device, Schema::ArrayController& controller)
{
    SenseControllerCacheRamInfo command;
    Core::OperationReturn local;
    if (!sendSilently(command, controller, local)) {
        return;
    }
    const ReplyBytes reply = receivedReply(command);
    const std::optional<uint16_t> length = word16At(reply, 0);
    // A missing length, or one below the 9-byte header, means no algorithm records.
    const std::size_t algorithms =
        length && *length >= kAlgorithmsHeaderLength ? (*length - kAlgorithmsHeaderLength) / kAlgorithmRecordSize : 0;
    setNumber(device, ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE, word32At(reply, 7));
    setNumber(device, ATTR_NAME_SSD_CACHING_MEMORY_USED, word32At(reply, 3));
    // Records beyond the fourth are ignored; a record the reply cuts short publishes only the
    // fields it holds.
    for (std::size_t i = 0; i < algorithms && i < kMaxAlgorithms; ++i) {
        const std::size_t at = kAlgorithmsStart + kAlgorithmRecordSize * i;
        setNumber(device, algorithmName(i, "TYPE"), byteAt(reply, at));
        setNumber(device, algorithmName(i, "BYTES_PER_CACHE_LINE"), byteAt(reply, at + 1));
        setNumber(device, algorithmName(i, "FIXED_HEADER_SIZE"), word16At(reply, at + 2));
        setNumber(device, algorithmName(i, "DATAVOLS_PER_CACHEVOL"), byteAt(reply, at + 4));
        setNumber(device, algorithmName(i, "MAXCACHEVOL_BITS"), byteAt(reply, at + 5));
        setNumber(device, algorithmName(i, "MAXDATAVOL_BITS"), byteAt(reply, at + 6));
    }
}

void publishStripLimits(Core::Device& device, const SsdCaching& s)
{
    // Without limits from a feature page, fixed sizes in KB are published instead: strip 8 to 64
    // and stripe 64 to 64.
    if (!s.limitsGiven) {
        setNumber(device, ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, std::optional<int>(64));
        setNumber(device, ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, std::optional<int>(8));
        setNumber(device, ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, std::optional<int>(64));
        setNumber(device, ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, std::optional<int>(64));
        return;
    }
    setNumber(device, ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, s.maxStrip);
    setNumber(device, ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, s.minStrip);
    // When the cache line is configurable, the stripe limits read from the page are not published.
    if (!s.configurableLine.value_or(false)) {
        setNumber(device, ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, s.maxStripe);
        setNumber(device, ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, s.minStripe);
    }
}

} // namespace

void ReadArrayControllerInfo::publishSsdCachingAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                          ReplyBytes featurePages, bool hasFeaturePages)
{
    Schema::ArrayController* array = arrayController(controller);
    // Nothing is published, not even the supported flag, for a non-array device or one with
    // extended features off.
    if (array == nullptr || !array->GetExtendedFeatureFlag()) {
        return;
    }
    Core::Device& device = *controller;
    SsdCaching s = hasFeaturePages ? fromPage(FeaturePage(featurePages, hasFeaturePages, 1, 2)) : fromIdentify(identify);
    // Support is forced off when this check fails, so only the supported and enabled flags are
    // published.
    if (!IsVelaCacheSupportEnabled()) {
        s.supported = false;
    }
    setFlag(device, ATTR_NAME_SSD_CACHING_SUPPORTED, s.supported);
    setFlag(device, ATTR_NAME_SSD_CACHING_ENABLED, s.enabled);
    if (!s.supported.value_or(false)) {
        return;
    }
    setNumber(device, ATTR_NAME_SSD_CACHING_VERSION, s.version);
    setFlag(device, ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED, s.raid1);
    setFlag(device, ATTR_NAME_SSD_CACHING_RAID5_RAID50_ENABLED, s.raid5);
    setFlag(device, ATTR_NAME_SSD_CACHING_RAID6_RAID60_ENABLED, s.raid6);
    setFlag(device, ATTR_NAME_SSD_CACHING_RAID5_WRITEBACK_ENABLED, s.raid5WriteBack);
    // The two 4K volume flags are always published as false.
    setFlag(device, ATTR_NAME_SSD_CACHING_4K_DATA_VOLS_SUPPORTED, false);
    setFlag(device, ATTR_NAME_SSD_CACHING_4K_CACHE_VOLS_SUPPORTED, false);
    // The cache RAM command is sent only once caching is known to be supported; its failure skips
    // the memory and algorithm attributes and nothing else.
    publishCacheRam(device, *array);
    publishStripLimits(device, s);
    setFlag(device, ATTR_NAME_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED, s.configurableLine);
    setFlag(device, ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED, s.line64);
    setFlag(device, ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED, s.line128);
    setFlag(device, ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED, s.line256);
}

} // namespace Operations
