// Cache status, cache state and battery attributes from the cache
// configuration status reply.
#include "controllerReplies.h"

#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// A zeroed 512-byte cache configuration reply, so each test sets only the fields it checks.
Bytes cacheReply()
{
    return Bytes(512, 0);
}

// A controller whose cache may be described (cache operations supported, not
// a software RAID).
Core::DevicePtr usableController()
{
    Core::DevicePtr controller = newController();
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CACHE_OPERATIONS_SUPPORTED,
                                                 ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE));
    controller->setAttribute(Core::AttributePair(ATTR_NAME_IS_SOFTWARE_RAID, ATTR_VALUE_IS_SOFTWARE_RAID_FALSE));
    return controller;
}

// Passes zeroed subsystem (2048 bytes) and 512-byte replies unless a test calls
// publishCacheAttributes directly.
void publish(const Core::DevicePtr& controller, const Bytes& cache, const Bytes& identifyReply = identify())
{
    ReadArrayControllerInfo::publishCacheAttributes(controller, cache, identifyReply, Bytes(2048, 0), Bytes(512, 0),
                                                    false);
}

// Flags are at 32, the disable code at 36 and the dirty byte at 250. 0x02 means temporarily
// disabled, and adding 0x04 makes it permanent. With bit 0x01 set the status stays OK while the
// code name is still published, and with no flags the code name is removed. Code 0 reports a
// dirty-cache state when byte 250 is set, and otherwise a wrong board with a controller cache
// problem.
TEST(ControllerCacheStatus, DisableCodesGiveNameStateAndControllerState)
{
    // Supported and installed cache with dirty data and configured logical drives.
    Bytes dirtyIdentify = identify();
    dirtyIdentify[121] = 0x06;
    struct Case {
        const char* name;
        uint32_t flags;
        uint16_t code;
        bool dirty;
        const char* codeName;
        const char* status;
        const char* state;
        const char* controllerState;
    };
    const Case cases[] = {
        {"code 2 temporarily", 0x02, 2, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_BY_COMMAND_0XC2,
         ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_REQUIRES_REBOOT, kAbsent},
        {"code 9", 0x02, 9, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CACHE_FAILURE_OTHER_CONTROLLER_ERROR,
         ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_RUN_PWB, kAbsent},
        {"code 34 and beyond", 0x02, 34, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED,
         ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_RUN_PWB, kAbsent},
        {"code 17 permanently", 0x06, 17, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNRECOVERABLE_ECC_READ_ERRORS,
         ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_READ_ERROR,
         ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM},
        {"configured cache keeps OK", 0x03, 2, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_BY_COMMAND_0XC2,
         ATTR_VALUE_CACHE_STATUS_OK, kAbsent, kAbsent},
        {"not configured, not disabled", 0x00, 5, false, kAbsent, ATTR_VALUE_CACHE_STATUS_NOT_CONFIGURED, kAbsent,
         kAbsent},
        {"code 0 under dirty cache", 0x02, 0, true, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD,
         ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_DIRTY_MOKRIV_CACHE, kAbsent},
        {"code 0 without", 0x02, 0, false, ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD,
         ATTR_VALUE_CACHE_STATUS_TEMPORARILY_DISABLED, ATTR_VALUE_CACHE_STATE_DISABLED_WRONG_BOARD,
         ATTR_VALUE_CONTROLLER_STATE_CACHE_PROBLEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = usableController();
        controller->setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_COUNT, "2"));
        // The stale code makes the "not configured" case prove that the publisher removes the
        // attribute.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CACHE_STATE_DISABLE_CODE, "stale"));
        Bytes cache = cacheReply();
        put32(cache, 32, c.flags);
        put16(cache, 36, c.code);
        cache[250] = c.dirty ? 0x01 : 0x00;
        publish(controller, cache, dirtyIdentify);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATE_DISABLE_CODE), c.codeName);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATUS), c.status);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATE), c.state);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_STATE), c.controllerState);
        // The overall status is NOT_OK exactly in the cases that set a controller state. Otherwise
        // it is absent.
        EXPECT_EQ(attribute(controller, ATTR_NAME_STATUS),
                  std::string(c.controllerState) == kAbsent ? kAbsent : ATTR_VALUE_STATUS_NOT_OK);
        // Either disable bit, 0x02 or 0x04, makes the cache disabled.
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_DISABLED),
                  (c.flags & 0x06) != 0 ? ATTR_VALUE_CACHE_DISABLED_TRUE : ATTR_VALUE_CACHE_DISABLED_FALSE);
    }
}

// The revision from cache byte 221 is published only when identify byte 121 has both bit 1 and bit
// 2 set, which is 0x06.
TEST(ControllerCacheStatus, AutoRevisionOnlyForASupportedAndInstalledCache)
{
    struct Case {
        uint8_t identifyBits; // identify byte 121: bit 1 supported, bit 2 installed
        const char* revision;
    } const cases[] = {{0x06, "44"}, {0x02, kAbsent}, {0x04, kAbsent}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifyBits);
        Bytes identifyReply = identify();
        identifyReply[121] = c.identifyBits;
        Bytes cache = cacheReply();
        cache[221] = 44;
        // The neighbouring bytes hold other values, so a read from the wrong offset would show up
        // as "7" or "9".
        cache[220] = 7;
        cache[222] = 9;
        Core::DevicePtr controller = usableController();
        publish(controller, cache, identifyReply);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_AUTO_REVISION), c.revision);
    }
}

// Bit 0 is set in every case, so the status stays OK. Bit 3 reports valid data, bit 4 (low
// battery) replaces it, and bit 5 reports an error. Bit 19 also sets an incompatible-module
// controller state. The fail-safe bit 27 in identify word 268 replaces the cache state but leaves
// that controller state in place.
TEST(ControllerCacheStatus, LaterConditionsReplaceTheState)
{
    Bytes failsafe = identify(300);
    orWord32(failsafe, 268, 1u << 27);
    struct Case {
        const char* name;
        uint32_t flags;
        Bytes identifyReply;
        const char* state;
        const char* controllerState;
    };
    const Case cases[] = {
        {"valid data", 1u << 3 | 1, identify(), ATTR_VALUE_CACHE_STATE_VALID_DATA_FOUND_IN_CACHE, kAbsent},
        {"low battery wins over valid data", 1u << 3 | 1u << 4 | 1, identify(),
         ATTR_VALUE_CACHE_STATE_ERROR_POSSIBLE_DATA_LOSS_FROM_LOW_BATT, kAbsent},
        {"an error bit", 1u << 5 | 1, identify(), ATTR_VALUE_CACHE_STATE_ERROR_DETECTED_RUN_PWB, kAbsent},
        {"incompatible module", 1u << 19 | 1, identify(), ATTR_VALUE_CACHE_STATE_DISABLED_INCOMPATIBLE_CACHE_MODULE,
         ATTR_VALUE_CONTROLLER_STATE_INCOMPATIBLE_CACHE_MODULE_ATTACHED},
        {"fail-safe speed last", 1u << 19 | 1, failsafe,
         ATTR_VALUE_CACHE_STATE_DEGRADED_MODULE_RUNNING_AT_FAILSAFE_SPEED,
         ATTR_VALUE_CONTROLLER_STATE_INCOMPATIBLE_CACHE_MODULE_ATTACHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = usableController();
        Bytes cache = cacheReply();
        put32(cache, 32, c.flags);
        publish(controller, cache, c.identifyReply);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATUS), ATTR_VALUE_CACHE_STATUS_OK);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATE), c.state);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_STATE), c.controllerState);
    }
}

TEST(ControllerCacheStatus, FlagsOfTheModuleAndTheFirmware)
{
    Core::DevicePtr controller = usableController();
    controller->setAttribute(Core::AttributePair(ATTR_NAME_WAIT_FOR_CACHE_ROOM, "stale"));
    Bytes identifyReply = identify();
    orWord32(identifyReply, 184, 0x80000000u);
    Bytes cache = cacheReply();
    // Bit 0 plus bits 16 and 17 of the flags word. Together with cache bytes 15, 210 and 230 and
    // the top bit of identify word 184, they make each of the eight listed attributes true or
    // enabled, and the stale wait setting is overwritten.
    put32(cache, 32, 1u | 1u << 16 | 1u << 17);
    cache[15] = 0x06;
    cache[210] = 1;
    cache[230] = 0x24;
    publish(controller, cache, identifyReply);
    EXPECT_EQ(attributes(controller, {ATTR_NAME_CACHE_BOARD_PRESENT, ATTR_NAME_FLASH_MEMORY_DETACHED,
                                      ATTR_NAME_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM, ATTR_NAME_WAIT_FOR_CACHE_ROOM,
                                      ATTR_NAME_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE, ATTR_NAME_BOLMERANTI_SUPPORTED,
                                      ATTR_NAME_BOLMERANTI_INSTALLED, ATTR_NAME_NO_BATTERY_WRITE_CACHE}),
              (std::map<std::string, std::string>{
                  {ATTR_NAME_CACHE_BOARD_PRESENT, ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE},
                  {ATTR_NAME_FLASH_MEMORY_DETACHED, ATTR_VALUE_FLASH_MEMORY_DETACHED_TRUE},
                  {ATTR_NAME_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM, ATTR_VALUE_FIRMWARE_CAN_WAIT_FOR_CACHE_ROOM_TRUE},
                  {ATTR_NAME_WAIT_FOR_CACHE_ROOM, ATTR_VALUE_WAIT_FOR_CACHE_ROOM_TRUE},
                  {ATTR_NAME_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE, ATTR_VALUE_FIRMWARE_ALLOWS_RECOVER_CACHE_MODULE_TRUE},
                  {ATTR_NAME_BOLMERANTI_SUPPORTED, ATTR_VALUE_BOLMERANTI_SUPPORTED_TRUE},
                  {ATTR_NAME_BOLMERANTI_INSTALLED, ATTR_VALUE_BOLMERANTI_INSTALLED_TRUE},
                  {ATTR_NAME_NO_BATTERY_WRITE_CACHE, ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED}}));

    // The firmware cannot wait for room and the module is not flash-backed:
    // the wait setting and the installed flag are gone or not written.
    Core::DevicePtr plain = usableController();
    // With everything zeroed, the stale wait setting is removed. BOLMERANTI support is published
    // as false, and the installed and flash-detached attributes are not written.
    plain->setAttribute(Core::AttributePair(ATTR_NAME_WAIT_FOR_CACHE_ROOM, "stale"));
    publish(plain, cacheReply());
    EXPECT_EQ(attribute(plain, ATTR_NAME_WAIT_FOR_CACHE_ROOM), kAbsent);
    EXPECT_EQ(attribute(plain, ATTR_NAME_BOLMERANTI_SUPPORTED), ATTR_VALUE_BOLMERANTI_SUPPORTED_FALSE);
    EXPECT_EQ(attribute(plain, ATTR_NAME_BOLMERANTI_INSTALLED), kAbsent);
    EXPECT_EQ(attribute(plain, ATTR_NAME_FLASH_MEMORY_DETACHED), kAbsent);
}

// Without the cache-operations-supported attribute, the status and disabled attributes and the
// total size are not published. The state from flag bit 3 and the transformation cache from
// parameter 3000 ("6000" doubled) still are.
TEST(ControllerCacheStatus, WithoutUsableCacheOnlyTheTransformationCacheIsDescribed)
{
    Core::DevicePtr controller = newController();
    asController(controller).SetUnidentifiedControllerParameter(3000);
    asController(controller).SetUnidentifiedControllerFlag(true);
    controller->setAttribute(Core::AttributePair(ATTR_NAME_IS_SOFTWARE_RAID, ATTR_VALUE_IS_SOFTWARE_RAID_FALSE));
    Bytes cache = cacheReply();
    put32(cache, 32, 0x02 | 1u << 3);
    publish(controller, cache);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATUS), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_DISABLED), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_STATE), ATTR_VALUE_CACHE_STATE_VALID_DATA_FOUND_IN_CACHE);
    EXPECT_EQ(attribute(controller, ATTR_NAME_TRANSFORMATION_CACHE_SIZE), "6000");
    EXPECT_EQ(attribute(controller, ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB), "3000");
    EXPECT_EQ(attribute(controller, ATTR_NAME_POWERLESS_TRANSFORMATION_SUPPORT),
              ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_TRUE);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_SIZE_TOTAL), kAbsent);
}

TEST(ControllerCacheStatus, BatteryStatusText)
{
    struct Case {
        const char* name;
        uint16_t packs;
        uint8_t board;
        uint16_t failed;
        uint32_t flags;
        uint16_t code;
        uint32_t length;
        uint16_t charged;
        uint16_t present;
        std::string expected;
    };
    // Packs at 40, board at 210, failed mask at 208, flags at 32, code at 36, length at 24,
    // charged at 42, present at 228. No packs or no board gives an empty text, and any failed bit
    // gives FAILED. Disable codes 1 under 0x02 and 12 under 0x04 mean not fully charged, while
    // code 3 reads OK. A length of 229 is the first that lets the present mask at 228 take part;
    // with 228, the charged mask 0x0001 covers fewer batteries than the 2 packs.
    const Case cases[] = {
        {"no packs", 0, 1, 0, 0, 0, 0, 0, 0, ""},
        {"no board", 2, 0, 0, 0, 0, 0, 3, 0, ""},
        {"a failed battery", 2, 1, 0x0002, 0, 0, 0, 3, 0, ATTR_VALUE_BATTERY_STATUS_FAILED},
        {"disabled for low batteries", 2, 1, 0, 0x02, 1, 0, 3, 0, ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED},
        {"disabled for capacitor charge", 2, 1, 0, 0x04, 12, 0, 3, 0, ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED},
        {"disabled otherwise", 2, 1, 0, 0x02, 3, 0, 0, 0, ATTR_VALUE_BATTERY_STATUS_OK},
        {"short reply: fewer charged than packs", 2, 1, 0, 0, 0, 228, 0x0001, 0x0001,
         ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED},
        {"long reply: every present battery charged", 2, 1, 0, 0, 0, 229, 0x0001, 0x0001,
         ATTR_VALUE_BATTERY_STATUS_OK},
        {"long reply: one present battery not charged", 2, 1, 0, 0, 0, 229, 0x0001, 0x0003,
         ATTR_VALUE_BATTERY_STATUS_NOT_FULLY_CHARGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes cache = cacheReply();
        put16(cache, 40, c.packs);
        cache[210] = c.board;
        put16(cache, 208, c.failed);
        put32(cache, 32, c.flags);
        put16(cache, 36, c.code);
        put32(cache, 24, c.length);
        put16(cache, 42, c.charged);
        put16(cache, 228, c.present);
        EXPECT_EQ(ReadArrayControllerInfo::batteryStatusText(cache), c.expected);
    }
}

TEST(ControllerCacheStatus, BatteryAttributes)
{
    // For the PEZRA family, the good count is the raw word at 42 ("3"), and the failed list holds
    // the bit numbers set in 0x8001, which are 0 and 15. Byte 210 is zero, so no battery status is
    // published.
    Core::DevicePtr controller = usableController();
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                                 ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA));
    Bytes cache = cacheReply();
    put16(cache, 40, 2);
    put16(cache, 42, 0x0003);
    put16(cache, 208, 0x8001);
    publish(controller, cache);
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_PACK_COUNT), "2");
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_GOOD_COUNT), "3");
    // No board: the status is not published.
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_STATUS), kAbsent);
    const Core::AttributeValue::List failed =
        controller->getAttribute(ATTR_NAME_BATTERY_FAILED_LIST).toAttributeList();
    std::vector<unsigned> numbers;
    for (const Core::AttributeValue& value : failed) {
        numbers.push_back(value.get<unsigned char>());
    }
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 15}));

    // Another family gets no good count; a healthy battery pack reads OK, and
    // the attributes of the earlier visit are gone.
    controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                                 ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE));
    // On the second visit, with another family, no failed bits and a board present, the good count
    // and the failed list are removed and the status reads OK.
    put16(cache, 208, 0);
    cache[210] = 1;
    publish(controller, cache);
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_GOOD_COUNT), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_FAILED_LIST), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_BATTERY_STATUS), ATTR_VALUE_BATTERY_STATUS_OK);
}

TEST(ControllerCacheStatus, CacheModuleMemoryOnlyWithinTheRecordLength)
{
    struct Case {
        uint32_t length;
        std::size_t received;
        const char* width;
        const char* rate;
    };
    // The width at 1256 needs a record length of at least 1257, and the rate at 1258 needs 1259.
    // The last case declares 1259 but receives only 1258 bytes, so the rate is dropped even though
    // the length allows it.
    const Case cases[] = {
        {1256, 2048, kAbsent, kAbsent},
        {1257, 2048, "72", kAbsent},
        {1259, 2048, "72", "2400"},
        {1259, 1258, "72", kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes subsystem(2048, 0);
        put32(subsystem, 704, c.length);
        put16(subsystem, 1256, 72);
        put16(subsystem, 1258, 2400);
        // Truncates the reply to the received size after the values were written.
        subsystem.resize(c.received);
        Core::DevicePtr controller = usableController();
        ReadArrayControllerInfo::publishCacheAttributes(controller, cacheReply(), identify(), subsystem, {}, false);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_MODULE_MEMORY_DATA_WIDTH), c.width);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CACHE_MODULE_MEMORY_TRANSFER_RATE), c.rate);
    }
}

} // namespace
