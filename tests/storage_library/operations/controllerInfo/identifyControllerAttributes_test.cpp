// Identify-controller attributes: limits and counts, family-dependent flags,
// firmware identity texts and the extended-reply gates, from crafted replies.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "controllerReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace controller_replies;
using Expected = std::vector<std::pair<std::string, std::string>>;

// One scenario for publishIdentifyControllerAttributes. Setup may edit the default identify bytes
// and the controller before publishing. Each expected pair names an attribute and the text it must
// hold, with kAbsent meaning the attribute must not be set.
struct Case {
    const char* name;
    std::function<void(Bytes& identify, Core::Device& controller)> setup;
    Expected expected;
    // Only this many leading bytes are handed to the publisher, so a field at an offset at or past
    // it is out of reach; the short-reply test uses 112.
    std::size_t received = 1024; // bytes of the reply that arrived
    // Passed as the last argument of newController. The extended-map cases raise it to 256, and
    // the fallback case expects the default 128 as the per-array drive limit.
    uint16_t maxPhysical = 128;
};

// Each case runs on a fresh reply and a fresh controller, so nothing set by an earlier case can
// satisfy a later expectation. SCOPED_TRACE and the streamed name tell which case and which
// attribute failed.
void run(const Case& c)
{
    SCOPED_TRACE(c.name);
    Bytes identify = controller_replies::identify();
    Core::DevicePtr controller = newController("address", 32, c.maxPhysical);
    if (c.setup) {
        // Setup runs before publishing because the published values depend on both the edited
        // bytes and controller attributes such as the firmware family.
        c.setup(identify, *controller);
    }
    // The reply is cut to c.received bytes. In these tests the second reply is always empty and
    // the last argument always false.
    Operations::ReadArrayControllerInfo::publishIdentifyControllerAttributes(
        controller, Schema::ReplyBytes(identify.data(), c.received), Schema::ReplyBytes(), false);
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(attribute(controller, name), value) << name;
    }
}

void family(Core::Device& controller, const char* value)
{
    // The family cases set this before publishing, because which family-dependent rows appear
    // depends on it.
    controller.setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, value));
}

// The extended-feature flag goes off for a reply extended past 292 whose
// controller-mode byte has a bit other than bit 1.
void extendedFeaturesOff(Bytes& identify)
{
    // Bit 20 at offset 184, with a stated length of 300 at offset 240, lets the reply reach byte
    // 292. The 0x04 there sets bit 2 alone, which is enough to turn the flag off.
    put32(identify, 184, 0x100000);
    put32(identify, 240, 300);
    identify[292] = 0x04;
}

// Byte 0 at 0xFF makes the count come from the 16-bit field at 154 (300), while any other byte-0
// value such as 5 is used as is. A safe-stripe value of 3 at 192 gives 6144 and 3072 KB, and 4096
// at 143 gives 8388608 and 4194304 KB: the stored number times 2048, then halved for KB. A zero
// drives-per-port byte reads as 256.
TEST(IdentifyControllerAttributes, LimitsCountsAndSizes)
{
    // The classic maps at 54 and 70 are joined. 0x03 and 0x06 overlap in bit 1, giving drives 0 to
    // 2, and bit 7 of byte 69, the last byte of the first map, adds drive 127, so the count is 4,
    // not 5. ZMR needs bit 5 at 184 and bit 5 of byte 133 with byte 113 zero. Byte 133 also
    // carries the recovery ROM bits: 0x11 means no support and 0x01 means image B.
    const Case cases[] = {
        {"logical drives from the wide field", [](Bytes& b, Core::Device&) { b[0] = 0xFF; put16(b, 154, 300); },
         {{ATTR_NAME_LOGICAL_DRIVE_COUNT, "300"}}},
        {"logical drives from byte 0", [](Bytes& b, Core::Device&) { b[0] = 5; put16(b, 154, 300); },
         {{ATTR_NAME_LOGICAL_DRIVE_COUNT, "5"}}},
        {"no safe stripe size", nullptr,
         {{ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, kAbsent}, {ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB, kAbsent}}},
        {"safe stripe size", [](Bytes& b, Core::Device&) { put32(b, 192, 3); },
         {{ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, "6144"}, {ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB, "3072"}}},
        {"memory size", [](Bytes& b, Core::Device&) { put16(b, 143, 4096); },
         {{ATTR_NAME_CONTROLLER_MEMORY_SIZE, "8388608"}, {ATTR_NAME_CONTROLLER_MEMORY_SIZE_KB, "4194304"}}},
        {"drives per port 0 means 256", nullptr, {{ATTR_NAME_DRIVES_PER_PORT, "256"}}},
        {"limits fall back to the controller's", [](Bytes& b, Core::Device&) { put16(b, 152, 64); },
         {{ATTR_NAME_MAX_DRIVES_PER_ARRAY, "128"}, {ATTR_NAME_MAX_LOGICAL_VOLUMES, "64"}}},
        {"classic drive maps united",
         [](Bytes& b, Core::Device&) { b[54] = 0x03; b[70] = 0x06; b[69] = 0x80; },
         {{ATTR_NAME_PHYSICAL_DRIVE_COUNT, "4"}}},
        {"extended drive maps at their stored places",
         [](Bytes& b, Core::Device&) {
             b[54] = 0xFF; // the classic map is not read above 128 drives
             // The words at 162 and 164 hold the offsets of the two extended maps, 32 bytes each
             // for 256 drives. That is why an offset of 1000 in the next case runs past the
             // 1024-byte reply.
             put16(b, 162, 600);
             put16(b, 164, 640);
             // Byte 600 bit 0 is drive 0 and byte 631 bit 7 is drive 255, while 0x03 at 640 gives
             // drives 0 and 1. Joined that is drives 0, 1 and 255, so 3.
             b[600] = 0x01; b[631] = 0x80; b[640] = 0x03;
         },
         {{ATTR_NAME_PHYSICAL_DRIVE_COUNT, "3"}}, 1024, 256},
        {"extended map beyond the reply leaves the count absent",
         [](Bytes& b, Core::Device&) { put16(b, 162, 1000); put16(b, 164, 640); },
         {{ATTR_NAME_PHYSICAL_DRIVE_COUNT, kAbsent}}, 1024, 256},
        {"swapped cable from the second indication", [](Bytes& b, Core::Device&) { b[114] = 1; },
         {{ATTR_NAME_HAS_SWAPPED_CABLE_FLAGS, flag(ATTR_NAME_HAS_SWAPPED_CABLE_FLAGS, true)}}},
        {"ZMR needs all three conditions",
         [](Bytes& b, Core::Device&) { put32(b, 184, 0x20); b[133] = 0x20; b[113] = 1; },
         {{ATTR_NAME_CONTROLLER_ZMR_MODE, flag(ATTR_NAME_CONTROLLER_ZMR_MODE, false)}}},
        {"ZMR mode", [](Bytes& b, Core::Device&) { put32(b, 184, 0x20); b[133] = 0x20; },
         {{ATTR_NAME_CONTROLLER_ZMR_MODE, flag(ATTR_NAME_CONTROLLER_ZMR_MODE, true)},
          {ATTR_NAME_MINIMUM_MEMORY_RAID, flag(ATTR_NAME_MINIMUM_MEMORY_RAID, true)}}},
        {"no recovery ROM: no active image", [](Bytes& b, Core::Device&) { b[133] = 0x11; },
         {{ATTR_NAME_RECOVERY_ROM_SUPPORTED, flag(ATTR_NAME_RECOVERY_ROM_SUPPORTED, false)},
          {ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE, kAbsent}}},
        {"recovery ROM image B", [](Bytes& b, Core::Device&) { b[133] = 0x01; },
         {{ATTR_NAME_RECOVERY_ROM_SUPPORTED, flag(ATTR_NAME_RECOVERY_ROM_SUPPORTED, true)},
          {ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE, ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_B}}},
        {"extended features off: neither limits nor paths",
         [](Bytes& b, Core::Device&) { extendedFeaturesOff(b); b[0] = 5; put32(b, 184, 0x10100000); b[36] = 7; },
         {{ATTR_NAME_LOGICAL_DRIVE_COUNT, kAbsent},
          {ATTR_NAME_MAX_LOGICAL_VOLUMES, kAbsent},
          {ATTR_NAME_HOTPLUG_SUPPORTED, kAbsent},
          {ATTR_NAME_REDUNDANT_PATHS_TO_ALL_DRIVES, kAbsent},
          {ATTR_NAME_BOOT_VOLUME_SUPPORTED, flag(ATTR_NAME_BOOT_VOLUME_SUPPORTED, true)},
          {ATTR_NAME_CPU_REVISION, "7"}}},
    };
    // In the last case bit 28 is added at 184 and extendedFeaturesOff clears the feature flag. The
    // logical-drive count, volume limit, hot-plug and redundant-path rows are then absent, while
    // the boot-volume flag and the CPU revision from byte 36 still publish.
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(IdentifyControllerAttributes, FamilyDependentFlags)
{
    // With Wibroskal firmware, bit 0 of byte 120 shows support but not enabling, and hot-plug
    // follows the enable state, so it is false; other families report hot-plug true. Option-ROM
    // rows appear only for three families: Zorva gets the base flag as false, and a controller
    // with no family gets none.
    const Case cases[] = {
        {"hot-plug follows the enable bit for one family",
         [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_WIBROSKAL); b[120] = 0x01; },
         {{ATTR_NAME_FIRMWARE_SUPPORTS_WIBROSKAL_HOTPLUG, flag(ATTR_NAME_FIRMWARE_SUPPORTS_WIBROSKAL_HOTPLUG, true)},
          {ATTR_NAME_FIRMWARE_ENABLES_WIBROSKAL_HOTPLUG, flag(ATTR_NAME_FIRMWARE_ENABLES_WIBROSKAL_HOTPLUG, false)},
          {ATTR_NAME_HOTPLUG_SUPPORTED, flag(ATTR_NAME_HOTPLUG_SUPPORTED, false)}}},
        {"hot-plug for the other families",
         [](Bytes&, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA); },
         {{ATTR_NAME_HOTPLUG_SUPPORTED, flag(ATTR_NAME_HOTPLUG_SUPPORTED, true)},
          {ATTR_NAME_MOKRIV_BASE_SUPPORT, flag(ATTR_NAME_MOKRIV_BASE_SUPPORT, false)},
          {ATTR_NAME_MOKRIV_OPTION_ROM_FW_REVISION, kAbsent},
          {ATTR_NAME_MOKRIV_OPTION_ROM_FW_BUILD, kAbsent}}},
        {"option ROM revision and build",
         [](Bytes& b, Core::Device& d) {
             family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV);
             // Bit 3 of byte 120 lets the revision text at 276 and the 16-bit build at 280
             // through, and bit 2 of byte 121 marks the cache installed.
             b[120] = 0x08; putText(b, 276, "1.20"); put16(b, 280, 77); b[121] = 0x04;
         },
         {{ATTR_NAME_MOKRIV_OPTION_ROM_FW_REVISION, "1.20"},
          {ATTR_NAME_MOKRIV_OPTION_ROM_FW_BUILD, "77"},
          {ATTR_NAME_MOKRIV_CACHE_INSTALLED, flag(ATTR_NAME_MOKRIV_CACHE_INSTALLED, true)}}},
        {"no option-ROM rows outside the three families", nullptr,
         {{ATTR_NAME_MOKRIV_BASE_SUPPORT, kAbsent}, {ATTR_NAME_HOTPLUG_SUPPORTED, flag(ATTR_NAME_HOTPLUG_SUPPORTED, true)}}},
        {"PCIe generation 0", [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL); b[291] = 8; },
         {{ATTR_NAME_PCIE_GEN, kAbsent}, {ATTR_NAME_PCIE_WIDTH, kAbsent}}},
        {"PCIe generation 4",
         [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA); b[290] = 4; b[291] = 8; },
         {{ATTR_NAME_PCIE_GEN, kAbsent}, {ATTR_NAME_PCIE_WIDTH, kAbsent}}},
        {"PCIe generation 2 without width",
         [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE); b[290] = 2; },
         {{ATTR_NAME_PCIE_GEN, ATTR_VALUE_PCIE_GEN_GEN2}, {ATTR_NAME_PCIE_WIDTH, kAbsent}}},
        {"PCIe generation 3 by 8",
         [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO); b[290] = 3; b[291] = 8; },
         {{ATTR_NAME_PCIE_GEN, ATTR_VALUE_PCIE_GEN_GEN3}, {ATTR_NAME_PCIE_WIDTH, "8"}}},
        {"PCIe outside the family list",
         [](Bytes& b, Core::Device& d) { family(d, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA); b[290] = 3; b[291] = 8; },
         {{ATTR_NAME_PCIE_GEN, kAbsent}, {ATTR_NAME_PCIE_WIDTH, kAbsent}}},
    };
    // The PCIe generation comes from byte 290 and the width from byte 291. Generations 2 and 3 map
    // to named values while 0 and 4 leave both rows absent, a zero width leaves only the width
    // absent, and Zorva gets neither.
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(IdentifyControllerAttributes, FirmwareIdentityTexts)
{
    // Builds a setup that differs only in the stated length at 240 and the texts. It writes the
    // stamp at 244, the tag at 325, a space-padded part number at 293 and build 1234 at 190.
    const auto stampAndTag = [](uint32_t length, const char* stamp, const char* tag) {
        return [=](Bytes& b, Core::Device&) {
            put32(b, 240, length);
            putText(b, 244, stamp);
            putText(b, 325, tag);
            putText(b, 293, "  PN-0042  ");
            put16(b, 190, 1234);
        };
    };
    // The stamp starts at 244, so a length of 244 leaves it absent and 245 shows it. The part
    // number at 293 needs more, as at 400, where it is trimmed to PN-0042 and the trimmed tag is
    // appended after one space. A tag of only spaces counts as none.
    const Case cases[] = {
        {"no stamp at length 244", stampAndTag(244, "Jan 01 2026", "rel"),
         {{ATTR_NAME_FIRMWARE_COMPILE_STAMP, kAbsent}, {ATTR_NAME_FIRMWARE_BUILD, "1234"}, {ATTR_NAME_FIRMWARE_PART_NUMBER, kAbsent}}},
        {"stamp from length 245", stampAndTag(245, "Jan 01 2026", "rel"),
         {{ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Jan 01 2026"}, {ATTR_NAME_FIRMWARE_TAG, kAbsent}}},
        {"stamp followed by the tag", stampAndTag(400, " Jan 01 2026 ", " rel-7 "),
         {{ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Jan 01 2026 rel-7"},
          {ATTR_NAME_FIRMWARE_TAG, "rel-7"},
          {ATTR_NAME_FIRMWARE_PART_NUMBER, "PN-0042"}}},
        {"a blank tag is no tag", stampAndTag(400, "Jan 01 2026", "    "),
         {{ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Jan 01 2026"}, {ATTR_NAME_FIRMWARE_TAG, kAbsent}}},
        {"long replies carry no build or tag",
         [&](Bytes& b, Core::Device& d) {
             // Calling the built setup directly and then seeding a build of 99 shows that a
             // 500-byte length also removes a build already on the controller.
             stampAndTag(500, "Jan 01 2026", "rel")(b, d);
             d.setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_BUILD, "99"));
         },
         {{ATTR_NAME_FIRMWARE_BUILD, kAbsent},
          {ATTR_NAME_FIRMWARE_TAG, kAbsent},
          {ATTR_NAME_FIRMWARE_COMPILE_STAMP, "Jan 01 2026"},
          {ATTR_NAME_FIRMWARE_PART_NUMBER, "PN-0042"}}},
        {"hardware revision letter", [](Bytes& b, Core::Device&) { b[40] = 'C'; putText(b, 129, "4.1"); },
         {{ATTR_NAME_HARDWARE_REVISION, "C"}, {ATTR_NAME_INACTIVE_FIRMWARE_REVISION, "4.1"}}},
        {"lower-case revision", [](Bytes& b, Core::Device&) { b[40] = 'a'; },
         {{ATTR_NAME_HARDWARE_REVISION, ATTR_VALUE_HARDWARE_REVISION_UNKNOWN}}},
        {"SAS-only deferred updates", [](Bytes& b, Core::Device&) { putText(b, 148, "0201"); },
         {{ATTR_NAME_DDFF_VERSION, ATTR_VALUE_DDFF_VERSION_SAS_ONLY}}},
        {"SAS and SATA deferred updates", [](Bytes& b, Core::Device&) { putText(b, 148, "0202"); },
         {{ATTR_NAME_DDFF_VERSION, ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA}}},
        {"a short format text", [](Bytes& b, Core::Device&) { putText(b, 148, "010"); }, {{ATTR_NAME_DDFF_VERSION, kAbsent}}},
        {"not extended: no checksum status, no TOFU", [](Bytes& b, Core::Device&) { put32(b, 268, 0x81); },
         {{ATTR_NAME_NVRAM_CHECKSUM_STATUS, kAbsent}, {ATTR_NAME_IS_TOFU_SUPPORTED, flag(ATTR_NAME_IS_TOFU_SUPPORTED, false)}}},
        {"checksum status and TOFU",
         [](Bytes& b, Core::Device&) { put32(b, 184, 0x100000); put32(b, 240, 269); put32(b, 268, 0x82); },
         {{ATTR_NAME_NVRAM_CHECKSUM_STATUS, ATTR_VALUE_NVRAM_CHECKSUM_STATUS_USING_BACKUP},
          {ATTR_NAME_IS_TOFU_SUPPORTED, flag(ATTR_NAME_IS_TOFU_SUPPORTED, true)}}},
    };
    // An upper-case letter at byte 40 is published as is, and a lower-case one as unknown. The
    // format text at 148 needs four characters. The checksum status at 268 and TOFU need bit 20 at
    // 184 and a length such as 269, so 0x81 alone gives no status and TOFU false.
    for (const Case& c : cases) {
        run(c);
    }
}

// With 112 bytes, fields at 0, 36, 40, 53 and 111 still publish, while the boot-volume flag, the
// revision at 129, the volume limit and the text at 148 stay absent. Both classic maps end inside
// the reply, so the physical-drive count is 0 rather than absent.
TEST(IdentifyControllerAttributes, FieldsBeyondAShortReplyStayAbsent)
{
    run({"reply of 112 bytes",
         [](Bytes& b, Core::Device&) { b[36] = 3; b[40] = 'B'; b[111] = 9; b[53] = 4; b[0] = 2; },
         {{ATTR_NAME_CPU_REVISION, "3"},
          {ATTR_NAME_HARDWARE_REVISION, "B"},
          {ATTR_NAME_CPLD_REVISION, "9"},
          {ATTR_NAME_DRIVES_PER_PORT, "4"},
          {ATTR_NAME_LOGICAL_DRIVE_COUNT, "2"},
          {ATTR_NAME_BOOT_VOLUME_SUPPORTED, kAbsent},
          {ATTR_NAME_INACTIVE_FIRMWARE_REVISION, kAbsent},
          {ATTR_NAME_MAX_LOGICAL_VOLUMES, kAbsent},
          {ATTR_NAME_PHYSICAL_DRIVE_COUNT, "0"},
          {ATTR_NAME_DDFF_VERSION, kAbsent},
          {ATTR_NAME_IS_TOFU_SUPPORTED, flag(ATTR_NAME_IS_TOFU_SUPPORTED, false)}},
         112});
}

} // namespace
