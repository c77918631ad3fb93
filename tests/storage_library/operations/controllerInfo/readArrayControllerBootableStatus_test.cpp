// Boot controller status: the filter on this platform and with a boot-order
// reader, the slot and subsystem-id matching, and a boot order that cannot be
// read.
#include "storage_library/operations/controllerInfo/readArrayControllerBootableStatus.h"

#include "storage_library/core/filter.h"
#include "storage_library/schema/slot.h"
#include "storage_library/sysmod/iplTable.h"
#include "storage_library/sysmod/systemRecordReader.h"

#include "controllerReplies.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace controller_replies;
using Core::SysMod::IPLTable;

// TearDown clears the record reader after every test, so each test starts with IPLTable
// unsupported unless it installs a reader itself.
class BootableStatus : public ::testing::Test {
protected:
    void TearDown() override { IPLTable::setRecordReader(nullptr); }

    // A platform whose boot order starts with the entry: id stored big-endian, then the bus.
    static void bootOrder(uint32_t id, uint8_t bus, bool readable = true)
    {
        IPLTable::setRecordReader([=](const char* name, uint8_t* buffer, int32_t& count) {
            EXPECT_STREQ(name, "MVHORD");
            if (!readable) {
                count = 0;
                return false;
            }
            // Five bytes, id high byte first then the bus: id 17 on bus 3 gives 00 00 00 11 03.
            const uint8_t entry[] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), bus};
            std::memcpy(buffer, entry, sizeof(entry));
            count = 16;
            return true;
        });
    }

    static Core::DevicePtr controller(const char* slot, const char* subsystem, const char* family = nullptr)
    {
        Core::DevicePtr device = newController();
        device->setAttribute(Core::AttributePair(ATTR_NAME_SLOT, slot));
        device->setAttribute(Core::AttributePair(ATTR_NAME_SUBSYSTEM_ID, subsystem));
        if (family != nullptr) {
            device->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family));
        }
        return device;
    }

    // Runs only the operation's filter: "available" when the device passes, otherwise the
    // UNAVAILABLE_REASON the filter gives.
    static std::string verdict(const Core::DevicePtr& device)
    {
        Operations::ReadArrayControllerBootableStatus operation;
        const Core::FilterReturn answer = operation.pFilterImpl()->filter(device);
        return answer.isAvailable() ? "available" : answer.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON);
    }

    // The static_cast does no check, so the device must be an ArrayController.
    static Core::OperationReturn perform(const Core::DevicePtr& device)
    {
        Operations::ReadArrayControllerBootableStatus operation;
        return operation.visit(static_cast<Schema::ArrayController&>(*device));
    }
};

// With no reader installed IPLTable is unsupported: a controller gets EV_NOT_SUPPORTED, while a
// slot device gets NOT_APPLICABLE instead.
TEST_F(BootableStatus, FilterRefusesEveryControllerWithoutABootOrderReader)
{
    EXPECT_FALSE(IPLTable::isSupported());
    EXPECT_EQ(verdict(controller("3", "17")), ATTR_VALUE_UNAVAILABLE_REASON_EV_NOT_SUPPORTED);
    Core::DevicePtr slot(new Schema::Slot(ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    slot->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    EXPECT_EQ(verdict(slot), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
}

// The reader is one shared instance; with no source it cannot read, returns false, sets count to 0
// and leaves the buffer alone. A source set on it makes IPLTable supported, so setRecordReader and
// setSource act on the same reader.
TEST_F(BootableStatus, TheBootOrderIsReadThroughTheSystemRecordReader)
{
    Core::SysMod::SystemRecordReader& reader = Core::SysMod::SystemRecordReader::instance();
    EXPECT_EQ(&reader, &Core::SysMod::SystemRecordReader::instance());
    EXPECT_FALSE(reader.canRead());
    uint8_t untouched[4] = {9, 9, 9, 9};
    int32_t count = 4;
    EXPECT_FALSE(reader.read("MVHORD", untouched, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(untouched[0], 9);

    std::vector<std::string> asked;
    // The lambda refers to the local vector; TearDown's reset stops it being used after the test
    // returns.
    reader.setSource([&asked](const char* name, uint8_t* buffer, int32_t& size) {
        asked.emplace_back(name);
        const uint8_t entry[] = {0, 0, 0, 17, 3};
        std::memcpy(buffer, entry, sizeof(entry));
        size = 5;
        return true;
    });
    EXPECT_TRUE(IPLTable::isSupported());
    // The source writes id 17 and bus 3, so (3, 17) is the first boot entry; the check after shows
    // "MVHORD" was read exactly once across both calls.
    EXPECT_TRUE(IPLTable::isFirstBootEntry(3, 17));
    EXPECT_EQ(asked, std::vector<std::string>{"MVHORD"});
}

// The filter passes only a controller with a known slot, a subsystem id and no cabinet attribute;
// SLOT_UNKNOWN, a cabinet, or a missing subsystem id each give NOT_APPLICABLE.
TEST_F(BootableStatus, FilterWithABootOrderReader)
{
    bootOrder(17, 3);
    Core::DevicePtr cabinet = controller("3", "17");
    cabinet->setAttribute(Core::AttributePair(ATTR_NAME_CABINET, "1"));
    Core::DevicePtr noSubsystem = newController();
    noSubsystem->setAttribute(Core::AttributePair(ATTR_NAME_SLOT, "3"));
    EXPECT_EQ(verdict(controller("3", "17")), "available");
    EXPECT_EQ(verdict(controller(ATTR_VALUE_SLOT_UNKNOWN, "17")), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    EXPECT_EQ(verdict(cabinet), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    EXPECT_EQ(verdict(noSubsystem), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
}

TEST_F(BootableStatus, FirstBootEntryBySlotAndSubsystem)
{
    // The boot order entry (id, bus) is matched against the controller's slot and subsystem id;
    // family changes how the slot is compared.
    const struct {
        const char* name;
        uint32_t id;
        uint8_t bus;
        const char* slot;
        const char* subsystem;
        const char* family;
        bool boots;
    } cases[] = {
        {"slot and id match", 17, 3, "3", "17", nullptr, true},
        {"another slot", 17, 3, "4", "17", nullptr, false},
        {"another id", 17, 3, "3", "18", nullptr, false},
        {"the one family drops the slot's last character", 17, 1, "12", "17", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA, true},
        {"a one-character slot is kept", 17, 1, "1", "17", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA, true},
        {"other families keep the whole slot", 17, 12, "12", "17", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, true},
        {"a negative id compares as its 32-bit pattern", 0xFFFFFFFBu, 3, "3", "  -5", nullptr, true},
    };
    // The ZORVA family drops the slot's last character, so "12" matches bus 1, and "1" is kept
    // whole; TROSKEL keeps "12" for bus 12. "  -5" with leading spaces reads as -5, whose 32-bit
    // pattern is 0xFFFFFFFB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reinstalls the reader for each case, since each case has its own id and bus.
        bootOrder(c.id, c.bus);
        Core::DevicePtr device = controller(c.slot, c.subsystem, c.family);
        const Core::OperationReturn result = perform(device);
        // The operation succeeds whether or not the controller matches; only IS_BOOT_CONTROLLER
        // tells the two apart.
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_SUCCESS);
        EXPECT_EQ(attribute(device, ATTR_NAME_IS_BOOT_CONTROLLER),
                  c.boots ? ATTR_VALUE_IS_BOOT_CONTROLLER_TRUE : ATTR_VALUE_IS_BOOT_CONTROLLER_FALSE);
    }
}

TEST_F(BootableStatus, AnUnreadBootOrderIsNoAnswer)
{
    // An unread buffer is all zero: bus 0 and id 0 would otherwise match.
    bootOrder(0, 0, false);
    // Slot "0" and subsystem "0" are exactly what a zeroed buffer would give, so a match here
    // would show the failed read was used.
    Core::DevicePtr device = controller("0", "0");
    const Core::OperationReturn result = perform(device);
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    // On a failed read the attribute is not written at all, neither TRUE nor FALSE.
    EXPECT_FALSE(device->hasAttribute(ATTR_NAME_IS_BOOT_CONTROLLER));
}

} // namespace
