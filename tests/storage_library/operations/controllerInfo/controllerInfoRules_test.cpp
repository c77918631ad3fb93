// The rules of the controller information read that work on replies the
// visit already holds: the identify gates, classification and state, the
// firmware version and the subsystem-information attributes.
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/modRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using Operations::ReadArrayControllerInfo;

// A controller name of a known family in the identification tables.
const char* const kTarvik72 = "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72";

// Tests the controller-information rules of ReadArrayControllerInfo, each run directly against a
// byte reply the test builds itself. Reply makes a zero-filled buffer, writes little-endian words
// and raw text at fixed offsets, and hands out a view that a test may cut short with first(n).
// Controller puts one ArrayController under a ModRoot and reads its attributes back by name. Each
// test builds a reply, seeds any attributes the rule should keep or replace, calls one static
// rule, and then checks which attributes are set, replaced or removed.
class Reply {
public:
    // Every byte starts at zero, so any field a test leaves unwritten reads as zero or as empty
    // text.
    explicit Reply(std::size_t size) : bytes_(size, 0) {}
    // Writes the low width bytes of value, least significant first; for example le(36, 0xEFCDAB)
    // stores AB CD EF 00 in bytes 36 to 39, and width 1 stores only the low byte.
    Reply& le(std::size_t offset, uint32_t value, unsigned width = 4)
    {
        for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        return *this;
    }
    // Copies the characters with no terminator; the bytes after the text keep whatever they held,
    // which is zero unless a test wrote them.
    Reply& text(std::size_t offset, const std::string& text)
    {
        std::memcpy(bytes_.data() + offset, text.data(), text.size());
        return *this;
    }
    // The view spans the whole buffer; tests call first(n) on it to model a reply that ended after
    // n bytes.
    Schema::ReplyBytes view() const { return Schema::ReplyBytes(bytes_.data(), bytes_.size()); }

private:
    std::vector<unsigned char> bytes_;
};

// Sets the flag word at 184 and the extended length at 240, the two fields the gate table below
// shows isIdentifyControllerExtended depends on.
Reply extendedIdentify(uint32_t extendedLength)
{
    Reply reply(1024);
    reply.le(184, 0x00100000).le(240, extendedLength);
    return reply;
}

// A controller inside a tree, as the visit sees it.
struct Controller {
    // The device is added to a root so the rules run on a controller that sits in a tree, as they
    // do during a visit.
    Controller()
    {
        root = DevicePtr(new Schema::ModRoot());
        device = DevicePtr(new Schema::ArrayController("address", 0, 32, 128, "PCI-1"));
        root->AddDevice(device);
    }
    // The cast holds because the constructor always creates an ArrayController.
    Schema::ArrayController& array() { return static_cast<Schema::ArrayController&>(*device); }
    // Tests compare this against "" where a rule set nothing, so has() is used wherever absent and
    // empty must be told apart.
    std::string operator[](const char* name) const { return device->getAttributeString(name); }
    bool has(const char* name) const { return device->hasAttribute(name); }

    DevicePtr root;
    DevicePtr device;
};

// The rows show that extended needs flag 0x00100000 at 184 and a length above 268, extended2 needs
// a length above 286, and feature pages need an extended reply with bit 31 of the word at 268; a
// zero flag word is never extended, even at 1024.
TEST(ControllerInfoGates, ExtendedPredicatesAtTheirBounds)
{
    struct Case {
        uint32_t flags;
        uint32_t length;
        uint32_t word268;
        bool extended;
        bool extended2;
        bool featurePages;
    } const cases[] = {
        {0x00100000, 268, 0x80000000, false, false, false},
        {0x00100000, 269, 0x80000000, true, false, true},
        {0x00100000, 286, 0x7FFFFFFF, true, false, false},
        {0x00100000, 287, 0, true, true, false},
        {0x00000000, 1024, 0x80000000, false, false, false},
    };
    for (const Case& c : cases) {
        Reply reply(1024);
        reply.le(184, c.flags).le(240, c.length).le(268, c.word268);
        // Every row has a distinct length, so the trace names the failing row.
        SCOPED_TRACE(c.length);
        EXPECT_EQ(Operations::isIdentifyControllerExtended(reply.view()), c.extended);
        EXPECT_EQ(Operations::isIdentifyControllerExtended2(reply.view()), c.extended2);
        EXPECT_EQ(Operations::supportsFeaturePages(reply.view()), c.featurePages);
    }
    // A reply cut before the extended length is not extended.
    Reply cut = extendedIdentify(1024);
    // At 242 bytes the length word at 240 to 243 is not wholly inside the reply, so the flag at
    // 184 alone does not make it extended.
    EXPECT_FALSE(Operations::isIdentifyControllerExtended(cut.view().first(242)));
}

// The same name K713QX is an HBA under TROSKEL but an array controller under ZORVA, so the family
// and the name decide together; an unknown family gives the generic array controller type.
TEST(ControllerInfoRules, AdapterTypeByFamilyAndHbaList)
{
    struct Case {
        const char* family;
        const char* name;
        const char* type;
    } const cases[] = {
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_NAME_K713QX, ATTR_VALUE_ADAPTER_TYPE_VELA_HBA},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_NAME_DEVRASK_2100_8I,
         ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA, ATTR_VALUE_CONTROLLER_NAME_FIBERHOME_AIS_8222_8I,
         ATTR_VALUE_ADAPTER_TYPE_VELA_HBA},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, ATTR_VALUE_CONTROLLER_NAME_ADAPTEC_HBA_ULTRA_1200P_32I_E,
         ATTR_VALUE_ADAPTER_TYPE_VELA_HBA},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, kTarvik72,
         ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA, ATTR_VALUE_CONTROLLER_NAME_K713QX,
         ATTR_VALUE_ADAPTER_TYPE_VELA_ARRAY},
        {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN, ATTR_VALUE_CONTROLLER_NAME_K713QX,
         ATTR_VALUE_ADAPTER_TYPE_GENERIC_ARRAY_CONTROLLER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadArrayControllerInfo::adapterTypeFor(c.family, c.name), c.type) << c.family << " " << c.name;
    }
}

TEST(ControllerInfoRules, ClassificationStartsOkAndTheLastFiringRuleWins)
{
    struct Case {
        const char* label;
        std::string name;
        std::string firmware;
        uint32_t word286;
        const char* status;
        const char* state; // nullptr: no state
    } const cases[] = {
        {"healthy known controller", kTarvik72, "6.60", 0, ATTR_VALUE_STATUS_OK, nullptr},
        {"firmware 2.04", ATTR_VALUE_CONTROLLER_NAME_OKTRA, "2.04", 0, ATTR_VALUE_STATUS_NOT_OK,
         ATTR_VALUE_CONTROLLER_STATE_BALDROVASKE_204_FIRMWARE_NEEDS_UPGRADE},
        {"firmware 2.040", ATTR_VALUE_CONTROLLER_NAME_OKTRA, "2.040", 0, ATTR_VALUE_STATUS_OK, nullptr},
        {"firmware with a leading blank", ATTR_VALUE_CONTROLLER_NAME_ZUPRO, " 2.04", 0, ATTR_VALUE_STATUS_OK, nullptr},
        {"generic controller", ATTR_VALUE_CONTROLLER_NAME_GENERIC, "1.00", 0, ATTR_VALUE_STATUS_NOT_OK,
         ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_NOT_RECOGNIZED},
        {"generic with dirty cache", ATTR_VALUE_CONTROLLER_NAME_GENERIC, "1.00", 0x10000000,
         ATTR_VALUE_STATUS_NOT_OK, ATTR_VALUE_CONTROLLER_STATE_DIRTY_CACHE_NEEDS_FIRMWARE_DOWNGRADE},
        {"no name", "", "1.00", 0, ATTR_VALUE_STATUS_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Controller controller;
        // A stale state and a NOT_OK status are seeded so the healthy row proves that the rules
        // reset status to OK and remove the old state before any rule fires.
        controller.device->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_STATE, "left from the last visit"));
        controller.device->setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_NOT_OK));
        // The firmware rule reads the version from this attribute, not from the reply.
        controller.device->setAttribute(AttributePair(ATTR_NAME_FIRMWARE_VERSION, c.firmware));
        Reply identify(1024);
        // Bit 0x10000000 of the word at 286 is what turns the generic row into the dirty-cache
        // row; the later rule replaces the not-recognized state.
        identify.le(286, c.word286);
        // In the rows shown, only the exact text 2.04 fires the firmware rule; 2.040 and a leading
        // blank do not.
        ReadArrayControllerInfo::applyClassificationRules(controller.array(), c.name, identify.view());
        EXPECT_EQ(controller[ATTR_NAME_STATUS], c.status);
        EXPECT_EQ(controller.has(ATTR_NAME_CONTROLLER_STATE), c.state != nullptr);
        if (c.state != nullptr) {
            EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_STATE], c.state);
        }
    }
    // With an empty name and an all-zero reply, the family falls back to unknown, the adapter type
    // to generic, and an OEM id attribute is still set.
    Controller unnamed;
    ReadArrayControllerInfo::applyClassificationRules(unnamed.array(), "", Reply(1024).view());
    EXPECT_EQ(unnamed[ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY], ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN);
    EXPECT_EQ(unnamed[ATTR_NAME_ADAPTER_TYPE], ATTR_VALUE_ADAPTER_TYPE_GENERIC_ARRAY_CONTROLLER);
    EXPECT_TRUE(unnamed.has(ATTR_NAME_CONTROLLER_OEM_ID));
}

TEST(ControllerInfoRules, ZmrLockoutModeAndCommunicationRules)
{
    // ZMR: only from an extended reply.
    for (const bool extended : {true, false}) {
        Controller controller;
        Reply identify(1024);
        // Word 0x100 at 268 asks for ZMR, but the state is set only when the flag at 184 makes the
        // reply extended.
        identify.le(184, extended ? 0x00100000 : 0).le(240, 1024).le(268, 0x100);
        ReadArrayControllerInfo::applyZmrModeRule(controller.array(), identify.view());
        EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_STATE],
                  extended ? ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE : "");
    }

    // Encryption lockout: one model, from bit 0 of byte 282; a reply that
    // was not received says nothing.
    struct Lockout {
        const char* name;
        std::size_t replySize;
        uint8_t byte282;
        bool locked;
    } const lockouts[] = {
        {ATTR_VALUE_CONTROLLER_NAME_TIZMORE, 1024, 0x00, true},
        {ATTR_VALUE_CONTROLLER_NAME_TIZMORE, 1024, 0x01, false},
        {ATTR_VALUE_CONTROLLER_NAME_TIZMORE, 0, 0x00, false},
        {ATTR_VALUE_CONTROLLER_NAME_OKTRA, 1024, 0x00, true},
    };
    for (const Lockout& c : lockouts) {
        Controller controller;
        // The lockout is seeded first, so a false row means the rule removed it.
        controller.device->setAttribute(
            AttributePair(ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT, ATTR_VALUE_ENCRYPTION_CONFIG_LOCKOUT_TRUE));
        Reply identify(1024);
        // Writes only byte 282, so bit 0 is exactly the value in the table.
        identify.le(282, c.byte282, 1);
        // For TIZMORE, the seeded lockout survives only when the reply has bytes and bit 0 of byte
        // 282 is clear; an empty view removes it just as a set bit does.
        ReadArrayControllerInfo::applyEncryptionLockoutRule(controller.array(), c.name,
                                                            identify.view().first(c.replySize));
        // Another model keeps what the encryption publisher gave it.
        EXPECT_EQ(controller.has(ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT), c.locked) << c.name << " " << c.replySize;
    }

    // Controller mode: only the exact unknown value fires.
    for (const char* mode : {ATTR_VALUE_CONTROLLER_MODE_UNKNOWN, ATTR_VALUE_CONTROLLER_MODE_HBA, ""}) {
        Controller controller;
        // The empty entry stands for a controller with no mode attribute at all.
        if (*mode != '\0') {
            controller.device->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_MODE, mode));
        }
        const bool unknown = std::string(mode) == ATTR_VALUE_CONTROLLER_MODE_UNKNOWN;
        // The rule reports whether it fired: it is true only for the exact unknown value, and only
        // then is the unsupported-mode state set.
        EXPECT_EQ(ReadArrayControllerInfo::applyControllerModeRule(controller.array()), unknown) << mode;
        EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_STATE],
                  unknown ? ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_CONTROLLER_MODE : "");
    }

    // Communication: a failed result replaces any earlier state.
    Controller controller;
    // A state is set first so the two calls show what each result does to it.
    controller.array().SetStateNotOk(ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE);
    // A success leaves the earlier state in place.
    ReadArrayControllerInfo::applyCommunicationRule(controller.array(), Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS));
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_STATE], ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE);
    // A failure overwrites the ZMR state with the communication error.
    ReadArrayControllerInfo::applyCommunicationRule(controller.array(), Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE));
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_STATE], ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
}

TEST(ControllerInfoFirmwareVersion, ShortLongDottedAndPendingForms)
{
    struct Case {
        const char* label;
        std::string name;
        uint32_t extendedLength;
        std::string shortVersion;
        std::string longVersion;
        std::string shortPending;
        std::string longPending;
        const char* version;
        const char* pending; // nullptr: absent
    } const cases[] = {
        {"short form as it is", kTarvik72, 455, "1.60", "9.99", "    ", "", "1.60", nullptr},
        {"long form past 455", kTarvik72, 456, "1.60", "  7.10-b  ", "    ", " 7.20 ",
         "7.10-b", "7.20"},
        {"short pending", kTarvik72, 0, "1.60", "", "1.62", "", "1.60", "1.62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Controller controller;
        // A stale pending version is seeded so a row without one proves the rule removes it.
        controller.device->setAttribute(AttributePair(ATTR_NAME_FIRMWARE_VERSION_PENDING, "old"));
        Reply identify(1024);
        // The short version sits in bytes 5 to 8 and the short pending version in 9 to 12; the
        // long version starts at 325 and the long pending version at 455. Length 455 still takes
        // the short form and ignores 9.99; 456 is the first length that takes the long forms,
        // trimmed of blanks. A short pending version of only blanks counts as none.
        identify.le(240, c.extendedLength)
            .text(5, c.shortVersion)
            .text(9, c.shortPending)
            .text(325, c.longVersion)
            .text(455, c.longPending);
        ReadArrayControllerInfo::publishFirmwareVersion(controller.device, c.name, identify.view());
        EXPECT_EQ(controller[ATTR_NAME_FIRMWARE_VERSION], c.version);
        EXPECT_EQ(controller.has(ATTR_NAME_FIRMWARE_VERSION_PENDING), c.pending != nullptr);
        if (c.pending != nullptr) {
            EXPECT_EQ(controller[ATTR_NAME_FIRMWARE_VERSION_PENDING], c.pending);
        }
    }

    // A failed identify (no reply) publishes no version and drops the pending one.
    Controller failed;
    failed.device->setAttribute(AttributePair(ATTR_NAME_FIRMWARE_VERSION_PENDING, "old"));
    // An empty reply gives no version and removes the seeded pending one.
    ReadArrayControllerInfo::publishFirmwareVersion(failed.device, kTarvik72, {});
    EXPECT_FALSE(failed.has(ATTR_NAME_FIRMWARE_VERSION));
    EXPECT_FALSE(failed.has(ATTR_NAME_FIRMWARE_VERSION_PENDING));
}

TEST(ControllerInfoSubsystem, IdentityPortsTemperaturesAndPortModes)
{
    Controller controller;
    controller.device->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV));
    controller.device->setAttribute(AttributePair(ATTR_NAME_DRIVER_NAME, "VelaPqi"));
    controller.device->setAttribute(AttributePair(ATTR_NAME_DRIVER_VERSION, "adapter"));
    controller.device->setAttribute(AttributePair(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE));
    Reply subsystem(2048);
    // The WWN is the eight bytes at 36 to 43 as hex pairs in stored order, so AB CD EF 00 followed
    // by four zero bytes reads ABCDEF0000000000. Bytes 492 and 493 hold the internal and external
    // port counts, and 1220 to 1222 hold three temperatures.
    subsystem.le(36, 0xEFCDABu).text(4, std::string(31, ' ').append("X"))
        .text(44, "SERIAL1").text(76, "  CACHE1  ").text(1224, "HBA-FW").text(1712, "106.9")
        .le(492, 255, 1).le(493, 1, 1).le(1220, 45, 1).le(1221, 40, 1).le(1222, 30, 1);
    // Internal records 0 and 7 (the last that exists); a count of 255 reads no further.
    subsystem.le(708 + 10, 0x01, 1).le(708 + 32 * 7 + 10, 0x04, 1).le(964 + 10, 0x02, 1);
    // Through the VelaPqi driver, the version text at 1712 replaces the seeded adapter version,
    // and the MOKRIV family publishes the HBA firmware revision at 1224.
    ReadArrayControllerInfo::publishSubsystemInformation(controller.device, subsystem.view());
    EXPECT_EQ(controller[ATTR_NAME_WWN_PORT], "ABCDEF0000000000");
    // The host serial in bytes 4 to 35, 31 blanks then X, is expected to be left unpublished here.
    EXPECT_FALSE(controller.has(ATTR_NAME_HOST_SERIAL_NUMBER));
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_SERIAL_NUMBER], "SERIAL1");
    // The cache serial is published trimmed of its blanks.
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER], "CACHE1");
    EXPECT_EQ(controller[ATTR_NAME_MOKRIV_HBA_FIRMWARE_REV], "HBA-FW");
    EXPECT_TRUE(controller.has(ATTR_NAME_MOKRIV_HBA_MODE_OPTION_ROM_REV));
    EXPECT_EQ(controller[ATTR_NAME_DRIVER_VERSION], "106.9");
    EXPECT_EQ(controller[ATTR_NAME_PORTS_INTERNAL], "255");
    EXPECT_EQ(controller[ATTR_NAME_PORTS_EXTERNAL], "1");
    // The total port count is published as 0 even though both counts were written.
    EXPECT_EQ(controller[ATTR_NAME_PORTS], "0");
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_TEMPERATURE], "45");
    // Only the controller temperature of 45 is expected; the 40 and 30 at 1221 and 1222 are not
    // published.
    EXPECT_FALSE(controller.has(ATTR_NAME_CACHE_MODULE_TEMPERATURE));
    EXPECT_FALSE(controller.has(ATTR_NAME_SUPERCAP_TEMPERATURE));
    // Records are 32 bytes from 708, with the mode byte at 10; the 0x02 at 964, which is 708 + 32
    // * 8, lies past record 7 and is not read, so records 0 and 7 alone set all three flags here,
    // with mixed mode marked supported.
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_TRUE);
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_TRUE);
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_TRUE);
}

TEST(ControllerInfoSubsystem, AbsentFieldsAndFallbacks)
{
    // All zero: no WWN, no serials, the forced cache serial stored empty; a
    // driver without either word keeps the adapter's version.
    Controller controller;
    controller.device->setAttribute(AttributePair(ATTR_NAME_DRIVER_NAME, "storport"));
    controller.device->setAttribute(AttributePair(ATTR_NAME_DRIVER_VERSION, "adapter"));
    Reply subsystem(2048);
    subsystem.text(1712, "106.9").text(4, std::string(30, ' ').append("Z "));
    // The host serial of 30 blanks then Z and a blank is expected to be published exactly as
    // written, untrimmed.
    ReadArrayControllerInfo::publishSubsystemInformation(controller.device, subsystem.view());
    EXPECT_FALSE(controller.has(ATTR_NAME_WWN_PORT));
    EXPECT_EQ(controller[ATTR_NAME_HOST_SERIAL_NUMBER], std::string(30, ' ').append("Z "));
    // A zero controller serial is left out, while the cache serial is always stored, here as empty
    // text.
    EXPECT_FALSE(controller.has(ATTR_NAME_CONTROLLER_SERIAL_NUMBER));
    EXPECT_TRUE(controller.has(ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER));
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER], "");
    EXPECT_EQ(controller[ATTR_NAME_DRIVER_VERSION], "adapter");
    // Without mixed mode: RAID, and HBA only when supported.
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_TRUE);
    // Without the mixed-mode attribute, and with no records written, HBA and mixed read false.
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_FALSE);
    EXPECT_EQ(controller[ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED], ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_FALSE);

    // A reply cut short publishes none of the fields beyond its end.
    Controller cut;
    Reply shortReply(2048);
    // A view of 493 bytes ends just after byte 492.
    shortReply.le(492, 2, 1).le(493, 1, 1);
    // Only the internal count at 492 lies inside the view, so the external count and the total are
    // expected to stay unset.
    ReadArrayControllerInfo::publishSubsystemInformation(cut.device, shortReply.view().first(493));
    EXPECT_EQ(cut[ATTR_NAME_PORTS_INTERNAL], "2");
    EXPECT_FALSE(cut.has(ATTR_NAME_PORTS_EXTERNAL));
    EXPECT_FALSE(cut.has(ATTR_NAME_PORTS));
}

TEST(ControllerInfoStripSizes, OnlyWhenTheSwitchIsOn)
{
    for (const bool on : {true, false}) {
        Controller controller;
        if (on) {
            // This attribute is the switch that publishMinimumStripSizes checks before it
            // publishes anything.
            controller.device->setAttribute(
                AttributePair(ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, "ATTR_VALUE_MIN_STRIP_SIZE_SUPPORTED_TRUE"));
        }
        Reply identify(1024);
        // Two-byte values 8 and 32 go at 385 and 387; they are published as decimal text only when
        // the switch is set, and otherwise read as empty.
        identify.le(385, 8, 2).le(387, 32, 2);
        ReadArrayControllerInfo::publishMinimumStripSizes(controller.device, identify.view());
        EXPECT_EQ(controller[ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE], on ? "8" : "");
        EXPECT_EQ(controller[ATTR_NAME_MIN_PARITY_STRIP_SIZE], on ? "32" : "");
    }
}

} // namespace
