// Physical device requery against the simulated array controller: the
// request data per device, a drive found changed after its deferred update
// was applied, the filter's refusals, and the devices without a route.
#include "storage_library/operations/requeryPhysicalDevice.h"

#include "maintenanceTree.h"
#include "sim/storage/firmware_image.h"
#include "storage_library/operations/physicalDriveWriteDeferredUpdate.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/tapeDrive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using maintenance_test::Commands;
using maintenance_test::MaintenanceTree;
using maintenance_test::Storage;
using Operations::RequeryPhysicalDevice;

// Every test starts from a controller that reports requery support; the filter cases below show
// that without it the operation is reported unavailable with the command-unsupported reason.
class Requery : public MaintenanceTree {
protected:
    Requery()
    {
        controller->setAttribute(
            Core::AttributePair(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE"));
    }

    // The result and the data of the BMIC 9Ah the controller received (empty
    // when none was sent).
    std::pair<Core::OperationReturn, std::vector<uint8_t>> Perform(const Core::DevicePtr& device)
    {
        // Counts the commands ctrl0 has already logged, so only what this one operation sends is
        // looked at.
        const size_t mark = Commands("ctrl0").size();
        RequeryPhysicalDevice operation;
        const Core::OperationReturn result = Run(operation, device, {});
        const auto commands = Commands("ctrl0");
        std::vector<uint8_t> cdb;
        // Data is returned only when exactly one new command arrived; none, or more than one,
        // leaves it empty, which the size assertion and the tape test's empty check then catch.
        if (commands.size() == mark + 1) {
            cdb = commands.back().bytes;
        }
        return {result, cdb};
    }

    // Sends the identify for drive index 0 straight through the device, bypassing any operation,
    // so it shows what the simulated controller holds now.
    static std::string RevisionOfDrive0(const Core::DevicePtr& device)
    {
        Schema::IdentifyPhysicalDriveReply reply;
        // The dynamic_cast on a reference throws std::bad_cast if the device is not a BMICDevice.
        Schema::SendIdentifyPhysicalDrive(Core::DevicePtr(), dynamic_cast<BMICDevice&>(*device), 0, reply);
        // The four bytes at offset 92 of the reply are read as text; the deferred-update test
        // compares them with "ZVS4" and "ZVS6".
        return std::string(reinterpret_cast<const char*>(reply.bytes()) + 92, 4);
    }
};

TEST_F(Requery, RequestDataPerDevice)
{
    struct Case {
        const char* name;
        const char* number; // null: no device number
        bool onController;
        uint32_t sent;
    };
    // All three cases expect the same request data, including the controller asking about itself
    // and a drive that has no number.
    const Case cases[] = {
        {"the controller itself", nullptr, true, 0xFFFFFFFF},
        {"drive 0", "0", false, 0},
        {"drive without a number", nullptr, false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // The number is removed on every pass so that one case's number cannot carry over into the
        // next.
        drive->removeAttribute(ATTR_NAME_DEVICE_NUMBER);
        if (c.number != nullptr) {
            drive->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, c.number));
        }
        const auto [result, cdb] = Perform(c.onController ? controller : drive);
        EXPECT_TRUE(result.isSuccess()) << c.name << " " << result.getAttributeString(ATTR_NAME_STATUS);
        // This is an ASSERT inside the loop, so the first case without a full request ends the
        // whole test and the later cases are not run.
        ASSERT_GE(cdb.size(), 10u) << c.name;
        // In these ten bytes, byte 6 is the 9Ah command and byte 8 is 8, which matches the length
        // of 8 the simulator logged in the check below.
        EXPECT_EQ(std::vector<uint8_t>(cdb.begin(), cdb.begin() + 10),
                  (std::vector<uint8_t>{0x27, 0, 0, 0, 0, 0, 0x9A, 0, 8, 0}))
            << c.name << ": target 0 whichever device asks";
        // The length is read from the simulator's own log of ctrl0 instead of from the returned
        // data.
        const auto held = Storage().Find("ctrl0")->Commands().back();
        EXPECT_EQ(held.length, 8u) << c.name;
    }
    // Drive 12 is no device of the controller: the data names it and the
    // controller refuses it.
    drive->setAttribute(Core::AttributePair(ATTR_NAME_DEVICE_NUMBER, "12"));
    // Drive 12 still produces a 9Ah request, so the refusal does not come from the operation; it
    // comes back from the controller as a failed result carrying ASC 38.
    const auto [refused, cdb] = Perform(drive);
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.getAttributeString(ATTR_NAME_SCSI_ASC), "38");
    EXPECT_EQ(cdb[6], 0x9A);
}

TEST_F(Requery, FindsTheDriveChangedAfterItsDeferredUpdate)
{
    drive->setAttribute(Core::AttributePair(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SAS));
    drive->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, "ZVS4"));
    // The image holds 5000 bytes of 3 and is labelled with revision ZVS6, newer than the ZVS4 set
    // on the drive.
    const std::vector<uint8_t> image = sim::storage::BuildImage("TOVRIN600SAS", "ZVS6", std::vector<uint8_t>(5000, 3));
    Operations::PhysicalDriveWriteDeferredUpdate write;
    // Only the buffer's address, as decimal text, and its size travel in the arguments, so the
    // vector must stay alive until Run returns.
    ASSERT_TRUE(Run(write, drive,
                    {{ATTR_NAME_BUFFER_ADDRESS,
                      Core::AttributeValue(std::to_string(reinterpret_cast<uintptr_t>(image.data())))},
                     {ATTR_NAME_BUFFER_SIZE, Core::AttributeValue(std::to_string(image.size()))}})
                    .isSuccess());
    // Until the reboot, the controller's identify data still shows the old revision.
    EXPECT_EQ(RevisionOfDrive0(drive), "ZVS4") << "deferred until the reboot";
    Storage().Reboot();
    // After the reboot, the requery must succeed before the identify data is checked for the new
    // revision.
    const auto [result, cdb] = Perform(drive);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(RevisionOfDrive0(drive), "ZVS6");
}

TEST_F(Requery, FilterRefusals)
{
    struct Case {
        const char* name;
        const char* ofa;       // null: absent
        const char* supported; // null: absent
        const char* reason;    // "" available
    };
    // An absent support attribute counts the same as false; while the activation is flushing, the
    // operation is blocked even with support, and a pending activation does not block it.
    const Case cases[] = {
        {"supported", nullptr, "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE", ""},
        {"not supported", nullptr, "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_FALSE",
         ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED},
        {"support unknown", nullptr, nullptr, ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED},
        {"activation flushing", ATTR_VALUE_OFA_STATUS_FLUSHING, "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE",
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"activation pending", ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, "ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE", ""},
    };
    RequeryPhysicalDevice operation;
    for (const Case& c : cases) {
        // Both attributes are removed on every pass, so the cases that mean "absent" really start
        // with the attribute absent.
        controller->removeAttribute(ATTR_NAME_OFA_STATUS);
        controller->removeAttribute(ATTR_NAME_REQUERY_COMMAND_SUPPORTED);
        if (c.ofa != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.ofa));
        if (c.supported != nullptr)
            controller->setAttribute(Core::AttributePair(ATTR_NAME_REQUERY_COMMAND_SUPPORTED, c.supported));
        // The drive gets the same verdict as the controller, so the drive's verdict follows its
        // controller's attributes.
        for (const Core::DevicePtr& device : {controller, drive}) {
            const Core::FilterReturn verdict = operation.getFilter()->filter(device);
            // An empty reason string means the operation should be available; any other reason
            // means it should be refused.
            EXPECT_EQ(verdict.isAvailable(), *c.reason == '\0') << c.name;
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.name;
        }
    }
    // Behind a host bus adapter nobody reports requery support; a device
    // with no controller at all has none to report either.
    EXPECT_EQ(operation.getFilter()->filter(sep).getAttributeString(ATTR_NAME_UNAVAILABLE_REASON),
              ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED);
    // For the device with no controller, only the refusal is checked, not its reason.
    EXPECT_FALSE(operation.getFilter()->filter(plain).isAvailable());
}

TEST_F(Requery, TapeDrivesAreNotReached)
{
    Core::DevicePtr tape(new Schema::TapeDrive(
        maintenance_test::Address(kControllerPath, "0", "CISS:0000000000000441", "CISS:0000000000000000"), 4));
    controller->AddDevice(tape);
    const auto [result, cdb] = Perform(tape);
    // The operation reports the tape as not reachable, and no command reaches ctrl0, so the
    // returned data is empty.
    EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_TRUE(cdb.empty());
}

} // namespace
