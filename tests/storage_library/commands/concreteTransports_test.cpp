// The concrete transports: SMP eligibility by address, the transfer-length
// map, sends judged by SCSI and low-level status, and BMIC forwarding up a
// small device tree to the controller's transport.
#include "storage_library/commands/concreteTransports.h"

#include <gtest/gtest.h>

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/scsiInquiryCommands.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/sysmod/readCache.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"
#include "tests/storage_library/sysmod/scriptedNodeDevice.h"

namespace {

using testing_support::ScriptedBmicDevice;
using testing_support::ScriptedReply;
using transport_test::makeAddress;

TEST(ConcreteTransportsTest, OnlyExpandersBehindSasRoutesTakeSmp)
{
    struct Case {
        const char* protocol;
        const char* deviceType;
        bool expected;
    };
    // Only protocols 1, 2, 4 and 8 with a device type of exactly "EXPANDER" qualify. "3", an empty
    // protocol, and "EXPANDER2" (a longer name, not a prefix match) are all rejected.
    const Case cases[] = {
        {"1", "EXPANDER", true}, {"2", "EXPANDER", true}, {"4", "EXPANDER", true},  {"8", "EXPANDER", true},
        {"0", "EXPANDER", false}, {"3", "EXPANDER", false}, {"5", "EXPANDER", false}, {"1", "SEP", false},
        {"1", "EXPANDER2", false}, {"", "EXPANDER", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protocol << " " << c.deviceType);
        ConcreteSCSIDevice device(makeAddress(c.protocol, "CSMI:1:500605B000000001", "", c.deviceType));
        EXPECT_EQ(c.expected, device.canSendSMP());
    }
}

TEST(ConcreteTransportsTest, TransferLengthsAreKeptPerOpcode)
{
    // The two numbers are kept as the controller's maximum logical and physical drive counts.
    ConcreteBMICDevice controller("address", 64, 256);
    EXPECT_EQ(64, controller.getMaxLogicalDrives());
    EXPECT_EQ(256, controller.getMaxPhysicalDrives());
    // An opcode never set reads 0. A second set replaces the first value, and other opcodes are
    // unaffected.
    EXPECT_EQ(0u, controller.getTransferLength(0x11));
    controller.setTransferLength(0x11, 2048);
    controller.setTransferLength(0x11, 4096);
    EXPECT_EQ(4096u, controller.getTransferLength(0x11));
    EXPECT_EQ(0u, controller.getTransferLength(0x12));
}

TEST(ConcreteTransportsTest, SendsFailOnADeviceStatusEvenWhenThePassThroughSucceeded)
{
    // With the cache off, every send reaches the scripted node and is counted in its requests.
    Core::SysMod::SetReadCacheOn(false);
    transport_test::ScriptedNode node;
    node.device->handler = [](DWORD, BYTE* b, DWORD, DWORD out) {
        b[2] = 2; // CHECK CONDITION
        // The I/O control call itself succeeds and returns all `out` bytes; only the status byte
        // written above signals the failure.
        return platform::IoControlAnswer{ERROR_SUCCESS, out, 0};
    };
    const std::string address = makeAddress("5", "SCSI:0:1:0");
    ConcreteBMICDevice controller(address, 32, 128);
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    // The send fails on the SCSI status even though the pass-through succeeded, and the status
    // stays visible in the request.
    EXPECT_FALSE(controller.send(identify));
    EXPECT_EQ(2, identify.getRequest().scsiStatus);

    ConcreteSCSIDevice drive(address);
    unsigned char buffer[36];
    SCSIIdentify inquiry(buffer, sizeof(buffer));
    EXPECT_FALSE(inquiry.execute(drive));
    EXPECT_EQ(2u, inquiry.getScsiStatus());
    // One request each from the controller's identify and the drive's inquiry.
    EXPECT_EQ(1u + 1u, node.device->requests.size());

    // A logical-drive I/O whose node cannot be opened fails with its error.
    ConcreteLogicalIODevice volume(makeAddress("0", "SCSI:0:1:0", "", "", "", "\\\\.\\Missing"));
    Interface::SysMod::Command::LogicalIORequest request{};
    request.dataBuffer = buffer;
    request.dataLength = 512;
    EXPECT_FALSE(volume.send(request));
    // The node at this path cannot be opened, so the send fails and the open error appears as a
    // non-zero low-level status.
    EXPECT_NE(0u, request.lowLevelStatus);
}

// A controller whose BMIC transport is scripted, and devices below it that
// forward their BMIC commands.
class ControllerNode : public Core::DeviceComposite,
                       public DeviceOperationRegistry<ControllerNode>,
                       public ScriptedBmicDevice {
public:
    bool Equals(const Core::Device& other) const override { return &other == this; }
    std::string GetUniqueIdImpl() const override { return "C"; }
    Core::DevicePtr Clone() const override { return Core::DevicePtr(); }
    Core::OperationReturn Accept(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

// A tree node with no transport of its own; its BMIC calls are passed up the tree.
class ForwardingNode : public Core::DeviceComposite,
                       public DeviceOperationRegistry<ForwardingNode>,
                       public BMICForwardDevice {
public:
    explicit ForwardingNode(const std::string& name) : name_(name) {}
    bool Equals(const Core::Device& other) const override { return &other == this; }
    std::string GetUniqueIdImpl() const override { return name_; }
    Core::DevicePtr Clone() const override { return Core::DevicePtr(); }
    Core::OperationReturn Accept(Core::VisitorDevice&) override { return Core::OperationReturn(); }

private:
    std::string name_;
};

TEST(ConcreteTransportsTest, BelowAControllerBmicCommandsReachTheController)
{
    // root (no BMIC transport) - controller - array - drive
    Core::DevicePtr root(new ForwardingNode("R"));
    auto* controller = new ControllerNode();
    Core::DevicePtr controllerPtr(controller);
    controller->maxLogicalDrives = 64;
    controller->maxPhysicalDrives = 1024;
    auto* array = new ForwardingNode("A");
    Core::DevicePtr arrayPtr(array);
    auto* drive = new ForwardingNode("D");
    Core::DevicePtr drivePtr(drive);
    ASSERT_TRUE(root->AddDevice(controllerPtr));
    ASSERT_TRUE(controller->AddDevice(arrayPtr));
    ASSERT_TRUE(array->AddDevice(drivePtr));

    // The drive sits two levels below the controller, with the forwarding array between them.
    BMICDevice& transport = *drive;
    EXPECT_EQ(64, transport.getMaxLogicalDrives());
    EXPECT_EQ(1024, transport.getMaxPhysicalDrives());
    transport.setTransferLength(0x15, 3072);
    // The value lands in the controller's own map, not on the drive.
    EXPECT_EQ(3072u, controller->transferLengths[0x15]);
    EXPECT_EQ(3072u, transport.getTransferLength(0x15));
    controller->replies.push_back(ScriptedReply());
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    EXPECT_TRUE(identify.execute(transport));
    // Executing through the drive produced exactly one send, recorded on the controller.
    EXPECT_EQ(1u, controller->sends.size());

    // Without a BMIC-capable ancestor: 0 and false, nothing set.
    BMICDevice& alone = *dynamic_cast<ForwardingNode*>(root.get());
    // The root has no BMIC-capable ancestor, so its getters return 0, setTransferLength has
    // nowhere to go, and send returns false.
    EXPECT_EQ(0, alone.getMaxLogicalDrives());
    EXPECT_EQ(0u, alone.getTransferLength(0x15));
    alone.setTransferLength(0x15, 1);
    SenseControllerCommand<IdentifyControllerTrait> lost(0, 0, 0);
    EXPECT_FALSE(alone.send(lost));
}

} // namespace
