#include "storage_library/sysmod/timedOutTargets.h"

#include "platform/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using Core::SysMod::TransportAddress;

TransportAddress Address(const std::string& instanceId, const std::string& ownId)
{
    TransportAddress fields{};
    fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
    fields[Core::SysMod::TA_INSTANCE_ID] = instanceId;
    fields[Core::SysMod::TA_OWN_ID] = ownId;
    return fields;
}

// A drive behind an adapter is named by the adapter's instance id and its
// own id; an adapter that has no own id (a host bus adapter, an NVMe
// controller) by its instance id alone: it too is a device that can stop
// answering. Only an address with neither names no device.
TEST(TargetIdentity, NamesEveryDeviceThatHasAnInstanceOrAnOwnId)
{
    const struct Case {
        const char* name;
        const char* instanceId;
        const char* ownId;
        const char* identity;
    } cases[] = {
        {"drive behind an array controller", "PCI\\VEN_1E5A&DEV_3239\\4&1", "CISS:0000000000000040",
         "PCI\\VEN_1E5A&DEV_3239\\4&1\nCISS:0000000000000040"},
        {"host bus adapter", "PCI\\VEN_1E5A&DEV_0610\\4&2", "", "PCI\\VEN_1E5A&DEV_0610\\4&2\n"},
        {"NVMe controller", "PCI\\VEN_1E5A&DEV_A808\\4&3", "", "PCI\\VEN_1E5A&DEV_A808\\4&3\n"},
        {"own id only", "", "CSMI:1:5000C50000000001", "\nCSMI:1:5000C50000000001"},
        {"neither", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Core::SysMod::TargetIdentity(Address(c.instanceId, c.ownId)), c.identity);
    }
}

// A failed I/O control tells that the device did not answer when it timed
// out, when the transport failed it or when the device is not functioning or
// gone; a device that refused the request or was busy answered.
TEST(TimedOutTargets, OnlyErrorsOfADeviceThatDidNotAnswerCountAsNoAnswer)
{
    const struct Case {
        const char* name;
        uint32_t error;
        bool timeOut;
        bool noAnswer;
    } cases[] = {
        {"semaphore time-out", 121, true, true},
        {"time-out", 1460, true, true},
        {"I/O device error", 1117, false, true},
        {"device not functioning", 31, false, true},
        {"device no longer exists", 55, false, true},
        {"device not connected", 1167, false, true},
        {"invalid function", 1, false, false},
        {"access denied", 5, false, false},
        {"not supported", 50, false, false},
        {"invalid parameter", 87, false, false},
        {"buffer too small", 122, false, false},
        {"busy", 170, false, false},
        {"more data", 234, false, false},
        {"success", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Core::SysMod::IsTimeOutError(c.error), c.timeOut);
        EXPECT_EQ(Core::SysMod::IsNoAnswerError(c.error), c.noAnswer);
    }
}

// What one thread learned in its pass neither refuses another thread's
// commands nor is forgotten when another thread begins a pass: flash tasks
// of several controllers run side by side, each beginning its own passes.
// A command that got no answer of the device itself leaves the device
// unread in the pass, whatever failed it; a status the device gave is its
// answer, and a short or long transfer is a success of the controller.
TEST(TimedOutTargets, ACommandWithoutTheDevicesAnswerLeavesItUnread)
{
    using Core::SysMod::CommandOutcome;
    const struct Case {
        const char* name;
        CommandOutcome outcome;
        bool unread;
    } cases[] = {
        {"succeeded", {true, 0, 0, false, true}, false},
        {"refused by the driver (ERROR_INVALID_PARAMETER)", {false, ERROR_INVALID_PARAMETER, 0, false, true}, true},
        {"access denied", {false, ERROR_ACCESS_DENIED, 0, false, false}, true},
        {"I/O error", {false, ERROR_IO_DEVICE, 0, false, false}, true},
        {"controller command status 4", {false, 0, 4, false, true}, true},
        {"controller command status 10 on a sent command", {true, 0, 10, false, true}, true},
        {"data underrun", {true, 0, 2, false, true}, false},
        {"data overrun", {true, 0, 3, false, true}, false},
        {"route refused without any status (CSMI return code)", {false, 0, 0, false, true}, true},
        {"CHECK CONDITION of the device", {false, 0, 0, true, true}, false},
        {"ATA error status of the drive", {false, 0, 0, true, false}, false},
        {"a failure without status on a route that has none", {false, 0, 0, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Core::SysMod::IsUnansweredOutcome(c.outcome), c.unread);
        Core::SysMod::BeginCommandPass();
        const std::string address = Core::SysMod::FormatTransportAddress(Address("PCI\\A1", "CISS:01"));
        Core::SysMod::NoteCommandOutcome(Core::SysMod::TargetIdentity(Address("PCI\\A1", "CISS:01")), c.outcome);
        EXPECT_EQ(Core::SysMod::HasAddressNotAnswered(address), c.unread);
    }
    Core::SysMod::BeginCommandPass();
}

// What discovery gave up on stays unread for the pass unless a later read of
// the same thing (a give-up of the same reason) recovers it; a command that
// failed without the device's answer and was then answered leaves nothing
// unread, and a time-out leaves the device itself unread.
TEST(TimedOutTargets, AGiveUpCountsUntilALaterReadOfTheSameThingRecoversIt)
{
    using Core::SysMod::Bit;
    using Core::SysMod::UnreadPart;
    const std::string controller = Core::SysMod::FormatTransportAddress(Address("PCI\\C0", ""));
    const std::string drive = Core::SysMod::FormatTransportAddress(Address("PCI\\C0", "CISS:01"));
    Core::SysMod::BeginCommandPass();
    Core::SysMod::NoteDiscoveryGaveUp(controller, "REPORT PHYSICAL LUNS failed", UnreadPart::Drives);
    Core::SysMod::NoteDiscoveryGaveUp(controller, "REPORT LOGICAL LUNS failed", UnreadPart::LogicalDrives);
    Core::SysMod::NoteDiscoveryGaveUp(drive, "its INQUIRY failed");
    EXPECT_EQ(Core::SysMod::UnreadParts(controller), Bit(UnreadPart::Drives) | Bit(UnreadPart::LogicalDrives));
    EXPECT_EQ(Core::SysMod::UnreadParts(drive), Bit(UnreadPart::Device));

    // Another reason recovers nothing; the same one, only its own give-up.
    Core::SysMod::NoteDiscoveryAnswered(controller, "Identify Controller failed");
    Core::SysMod::NoteDiscoveryAnswered(controller, "REPORT PHYSICAL LUNS failed");
    EXPECT_EQ(Core::SysMod::UnreadParts(controller), Bit(UnreadPart::LogicalDrives));
    Core::SysMod::NoteDiscoveryAnswered(drive, "its INQUIRY failed");
    EXPECT_EQ(Core::SysMod::UnreadParts(drive), 0u);
    // The flash's checks still learn that a command went unanswered.
    EXPECT_TRUE(Core::SysMod::HasAddressNotAnswered(drive));

    // Unanswered and then answered: nothing unread. Timed out: the device.
    const std::string other = Core::SysMod::FormatTransportAddress(Address("PCI\\C0", "CISS:02"));
    Core::SysMod::NoteUnansweredTarget(Core::SysMod::TargetIdentity(Address("PCI\\C0", "CISS:02")));
    EXPECT_EQ(Core::SysMod::UnreadParts(other), 0u);
    Core::SysMod::NoteTimedOutTarget(Core::SysMod::TargetIdentity(Address("PCI\\C0", "CISS:02")), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(Core::SysMod::UnreadParts(other), Bit(UnreadPart::Device));

    Core::SysMod::BeginCommandPass();
    EXPECT_EQ(Core::SysMod::UnreadParts(controller), 0u);
    EXPECT_EQ(Core::SysMod::UnreadParts(other), 0u);
}

// A give-up may leave several parts unread (a box not listed takes its drives
// with it); a later walk that reads the same thing again leaves unread only
// what the give-up left of what it names, and nothing when that is nothing.
// What a device's own listing reported is kept for the pass, the last answer
// standing, and only for the part and device it was noted for.
TEST(TimedOutTargets, AGiveUpMayLeaveSeveralPartsAndAListingsCountIsKeptForThePass)
{
    using Core::SysMod::Bit;
    using Core::SysMod::UnreadPart;
    const std::string adapter = Core::SysMod::FormatTransportAddress(Address("PCI\\H0", ""));
    const std::string controller = Core::SysMod::FormatTransportAddress(Address("PCI\\C0", ""));
    Core::SysMod::BeginCommandPass();
    Core::SysMod::NoteDiscoveryGaveUp(adapter, "its phy information failed",
                                      UnreadPart::Drives | UnreadPart::Enclosures);
    Core::SysMod::NoteDiscoveryGaveUp(adapter, "its DISCOVER of phy 3 failed",
                                      UnreadPart::SomeDrives | UnreadPart::SomeEnclosures);
    Core::SysMod::NoteDiscoveryGaveUp(adapter, "its DISCOVER of phy 4 failed", UnreadPart::SomeDrives);
    EXPECT_EQ(Core::SysMod::UnreadParts(adapter), Bit(UnreadPart::Drives) | Bit(UnreadPart::Enclosures) |
                                                      Bit(UnreadPart::SomeDrives) | Bit(UnreadPart::SomeEnclosures));
    const unsigned enclosures = UnreadPart::Enclosures | UnreadPart::SomeEnclosures;
    Core::SysMod::NoteDiscoveryReadAgain(adapter, "its phy information failed", enclosures);
    Core::SysMod::NoteDiscoveryReadAgain(adapter, "its DISCOVER of phy 3 failed", enclosures);
    Core::SysMod::NoteDiscoveryReadAgain(adapter, "its DISCOVER of phy 4 failed", enclosures);
    EXPECT_EQ(Core::SysMod::UnreadParts(adapter), Bit(UnreadPart::Enclosures) | Bit(UnreadPart::SomeEnclosures));
    Core::SysMod::NoteDiscoveryAnswered(adapter, "its phy information failed");
    EXPECT_EQ(Core::SysMod::UnreadParts(adapter), Bit(UnreadPart::SomeEnclosures));

    EXPECT_EQ(Core::SysMod::ListedCount(controller, UnreadPart::Drives), -1);
    Core::SysMod::NoteListedCount(controller, UnreadPart::Drives, 5);
    Core::SysMod::NoteListedCount(controller, UnreadPart::Drives, 4);
    Core::SysMod::NoteListedCount(controller, UnreadPart::LogicalDrives, 0);
    EXPECT_EQ(Core::SysMod::ListedCount(controller, UnreadPart::Drives), 4);
    EXPECT_EQ(Core::SysMod::ListedCount(controller, UnreadPart::LogicalDrives), 0);
    EXPECT_EQ(Core::SysMod::ListedCount(adapter, UnreadPart::Drives), -1);
    Core::SysMod::BeginCommandPass();
    EXPECT_EQ(Core::SysMod::ListedCount(controller, UnreadPart::Drives), -1);
    EXPECT_EQ(Core::SysMod::UnreadParts(adapter), 0u);
}

TEST(TimedOutTargets, EachThreadKeepsAPassOfItsOwn)
{
    const std::string adapter = "PCI\\VEN_1E5A&DEV_0610\\4&2\n";
    Core::SysMod::BeginCommandPass();
    Core::SysMod::NoteTimedOutTarget(adapter, ERROR_SEM_TIMEOUT);
    uint32_t seenByOther = 99;
    std::thread other([&] {
        seenByOther = Core::SysMod::TimedOutTargetError(adapter);
        Core::SysMod::NoteTimedOutTarget(adapter, ERROR_TIMEOUT);
        Core::SysMod::BeginCommandPass();
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(Core::SysMod::TimedOutTargetError(adapter), static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
    EXPECT_TRUE(Core::SysMod::HasAddressNotAnswered(
        Core::SysMod::FormatTransportAddress(Address("PCI\\VEN_1E5A&DEV_0610\\4&2", ""))));
    Core::SysMod::BeginCommandPass();
    EXPECT_EQ(Core::SysMod::TimedOutTargetError(adapter), 0u);
}

} // namespace
