/*
 * Tests the hal::FlashDevice nodes (Ctrl, Disk, SEP) over the scripted storage API. It checks
 * which flash modes a drive offers for a takes-effect value, given its interface, its attribute
 * text and whether it sits behind the array controller or the HBA. It also covers when controllers
 * and drives may be flashed, takes-effect bookkeeping, log text and tree rendering, and reading
 * back which firmware a drive holds after a flash. Attributes are changed on the API between
 * calls, and the next call sees them without a refresh. The revision check's retries run on a
 * virtual clock whose sleeps are recorded.
 */
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using hal::FlashDevice;
using hal::FlashDeviceBase;
using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;
typedef FlashDevice::Disk::FlashMode FlashMode;
typedef ScriptedStorageApi::Command Command;
typedef std::string StorageApiInterface::*Identifier;

namespace {

// Flattens each mode to [driveDeferred, mode, modeSpecific] so expected results can be written as
// integer triples.
std::vector<std::vector<int>> Modes(const std::vector<FlashMode>& modes)
{
    std::vector<std::vector<int>> out;
    for (const FlashMode& mode : modes) {
        out.push_back({mode.driveDeferred, mode.mode, mode.modeSpecific});
    }
    return out;
}

class FlashDeviceTest : public ::testing::Test {
protected:
    FlashDeviceTest()
    {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        api.AddDevice("n0", "h0", &StorageApiInterface::NonVelaDriveAttrNameType);
        api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
        api.AddDevice("s0", "c0", &StorageApiInterface::SEPAttrNameType);
        // Va controller mode is set here because the flashability test shows that other modes
        // block flashing through c0.
        api.SetValue("c0", &StorageApiInterface::CtrlAttrControllerMode,
                     &StorageApiInterface::CtrlAttrControllerModeValueVa);
        controller = std::make_unique<FlashDevice::Ctrl>("c0", &api);
        hba = std::make_unique<FlashDevice::Ctrl>("h0", &api);
        drive = std::make_unique<FlashDevice::Disk>("d0", &api);
        hbaDrive = std::make_unique<FlashDevice::Disk>("n0", &api);
        // Linking each drive to its host is what lets a Disk see its controller; a Disk built
        // without this link gets no immediate modes.
        controller->AddChild(drive.get());
        hba->AddChild(hbaDrive.get());
    }
    void Set(const std::string& id, Identifier identifier, const std::string& value)
    {
        api.SetAttribute(id, identifier, value);
    }
    void Interface(const std::string& id, Identifier value)
    {
        api.SetValue(id, &StorageApiInterface::PhysicalDriveAttrInterface, value);
    }
    // Checks that GetFlashModes reports success exactly when it filled modes, and that
    // CountFlashModes agrees with the list's size, so every lookup in these tests checks all
    // three.
    std::vector<std::vector<int>> ModesOf(FlashDevice::Disk& disk, int32_t value)
    {
        std::vector<FlashMode> modes;
        const bool found = disk.GetFlashModes(value, modes);
        EXPECT_EQ(found, !modes.empty());
        EXPECT_EQ(disk.CountFlashModes(value), modes.size());
        return Modes(modes);
    }

    ScriptedStorageApi api{true};
    std::unique_ptr<FlashDevice::Ctrl> controller;
    std::unique_ptr<FlashDevice::Ctrl> hba;
    std::unique_ptr<FlashDevice::Disk> drive;
    std::unique_ptr<FlashDevice::Disk> hbaDrive;
};

TEST_F(FlashDeviceTest, SasDriveBehindHba)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    Set("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "31");
    Set("n0", &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
    Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, "2");
    // SAS behind the HBA with FastWrBufModes 31, SPC 6 and activation 2. Takes-effect 0 gives only
    // the deferring modes 0Eh and 0Dh. Takes-effect 1 gives 0Eh, 07h and 05h, each with
    // driveDeferred 1.
    EXPECT_EQ(ModesOf(*hbaDrive, 0), (std::vector<std::vector<int>>{{0, 0x0E, 0}, {0, 0x0D, 0}}));
    EXPECT_EQ(ModesOf(*hbaDrive, 1), (std::vector<std::vector<int>>{{1, 0x0E, 0}, {1, 0x07, 0}, {1, 0x05, 0}}));
    // With POA_SUP and HRA_SUP set, an extra 0Dh with modeSpecific 6 is offered when deferred.
    Set("n0", &StorageApiInterface::PhysicalDriveAttrPOA_SUP, "1");
    Set("n0", &StorageApiInterface::PhysicalDriveAttrHRA_SUP, "1");
    EXPECT_EQ(ModesOf(*hbaDrive, 1),
              (std::vector<std::vector<int>>{{1, 0x0E, 0}, {1, 0x0D, 6}, {1, 0x07, 0}, {1, 0x05, 0}}));
    // Immediate with SPC revision 5, or 6 with activation 0 or 1: 07h and 05h pass.
    for (const char* activate : {"0", "1"}) {
        Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, activate);
        EXPECT_EQ(ModesOf(*hbaDrive, 0).size(), 4u);
    }
    // Any other activation value leaves only the deferring modes.
    for (const char* activate : {"2", "3", "", "01", "1 "}) {
        Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, activate);
        EXPECT_EQ(ModesOf(*hbaDrive, 0), (std::vector<std::vector<int>>{{0, 0x0E, 0}, {0, 0x0D, 0}})) << activate;
    }
    Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, "0");
    // Under SPC 5 even an empty activation lets all four immediate modes through.
    Set("n0", &StorageApiInterface::PhysicalDriveAttrSPCRev, "5");
    Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, "");
    EXPECT_EQ(ModesOf(*hbaDrive, 0).size(), 4u);
    EXPECT_TRUE(hbaDrive->SupportsTakesEffect(0));
    EXPECT_FALSE(hbaDrive->SupportsTakesEffect(2));
}

TEST_F(FlashDeviceTest, ImmediateUsesSupportedModesOnlyWithTfwdl)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    Set("n0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes, "3");
    // SuppWrBufModes alone gives no immediate modes; TFWDL must read exactly "1", as "01" shows.
    EXPECT_TRUE(ModesOf(*hbaDrive, 0).empty());
    EXPECT_FALSE(hbaDrive->SupportsTakesEffect(0));
    Set("n0", &StorageApiInterface::PhysicalDriveAttrTFWDL, "1");
    EXPECT_EQ(ModesOf(*hbaDrive, 0), (std::vector<std::vector<int>>{{0, 0x0E, 0}}));
    Set("n0", &StorageApiInterface::PhysicalDriveAttrTFWDL, "01");
    EXPECT_TRUE(ModesOf(*hbaDrive, 0).empty());
    // Deferred always uses both masks; an unreadable mask counts as 0.
    Set("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "junk");
    EXPECT_EQ(ModesOf(*hbaDrive, 1), (std::vector<std::vector<int>>{{1, 0x0E, 0}}));
}

TEST_F(FlashDeviceTest, SataAndNvmeCandidates)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    Set("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, std::to_string(0x01 | 0x04 | 0x10));
    // FastWrBufModes 0x01 | 0x04 | 0x10 = 21 on SATA gives 05h before 0Eh when immediate.
    EXPECT_EQ(ModesOf(*hbaDrive, 0), (std::vector<std::vector<int>>{{0, 0x05, 0}, {0, 0x0E, 0}}));
    // Deferred without controller support: 0Eh is dropped for SATA, 05h needs SPC 6 / activation 2.
    EXPECT_TRUE(ModesOf(*hbaDrive, 1).empty());
    Set("n0", &StorageApiInterface::PhysicalDriveAttrSPCRev, "6");
    Set("n0", &StorageApiInterface::PhysicalDriveAttrActivateUcode, "2");
    EXPECT_EQ(ModesOf(*hbaDrive, 1), (std::vector<std::vector<int>>{{1, 0x05, 0}}));

    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSSNVME);
    // An SSNVME drive with 31 offers only 0Eh immediately, and 0Eh then 05h when deferred.
    Set("n0", &StorageApiInterface::PhysicalDriveAttrFastWrBufModes, "31");
    EXPECT_EQ(ModesOf(*hbaDrive, 0), (std::vector<std::vector<int>>{{0, 0x0E, 0}}));
    EXPECT_EQ(ModesOf(*hbaDrive, 1), (std::vector<std::vector<int>>{{1, 0x0E, 0}, {1, 0x05, 0}}));
}

TEST_F(FlashDeviceTest, ArrayControllerDriveImmediate)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    // d0 sits behind c0. It needs its own immediate flag, the controller's immediate flag and SPC
    // 5 before 07h appears among the immediate modes.
    Set("d0", &StorageApiInterface::PhysicalDriveAttrSuppWrBufModes, "8");
    EXPECT_TRUE(drive->CanFlashThroughController(0));
    EXPECT_TRUE(ModesOf(*drive, 0).empty());
    Set("d0", &StorageApiInterface::PhysicalDriveAttrImmediate, "1");
    EXPECT_TRUE(ModesOf(*drive, 0).empty());
    Set("c0", &StorageApiInterface::CtrlAttrImmediate, "1");
    // 07h needs SPC-5, or SPC-6 with activation 0 or 1, when immediate.
    EXPECT_TRUE(ModesOf(*drive, 0).empty());
    Set("d0", &StorageApiInterface::PhysicalDriveAttrSPCRev, "5");
    EXPECT_EQ(ModesOf(*drive, 0), (std::vector<std::vector<int>>{{0, 0x07, 0}}));
    // Deferred through the controller: the direct filter lets 07h pass.
    EXPECT_EQ(ModesOf(*drive, 1), (std::vector<std::vector<int>>{{0, 0x07, 0}}));
    EXPECT_TRUE(drive->SupportsTakesEffect(0));
    EXPECT_TRUE(drive->SetTakesEffect(1, false));
    EXPECT_EQ(drive->takesEffect, 1);
    std::vector<FlashMode> modes;
    EXPECT_TRUE(drive->GetCurrentFlashModes(modes));
    // A drive whose host is not a controller node has no immediate modes.
    FlashDevice::Disk orphan("d0", &api);
    EXPECT_TRUE(ModesOf(orphan, 0).empty());
}

TEST_F(FlashDeviceTest, ControllerFlashability)
{
    // c0 in Va mode is flashable for takes-effect 0 and 1 only; h0, whose controller mode is never
    // set, is not flashable for 1.
    EXPECT_TRUE(controller->IsFlashable(0));
    EXPECT_TRUE(controller->IsFlashable(1));
    EXPECT_FALSE(controller->IsFlashable(2));
    EXPECT_FALSE(controller->IsFlashable(-1));
    EXPECT_FALSE(hba->IsFlashable(1));
    // FlashDirect "1" removes takes-effect 0 but keeps 1.
    Set("c0", &StorageApiInterface::CtrlAttrFlashDirect, "1");
    EXPECT_FALSE(controller->IsFlashable(0));
    EXPECT_TRUE(controller->IsFlashable(1));
    const struct {
        Identifier attribute;
        Identifier value;
    } blockers[] = {
        {&StorageApiInterface::CtrlAttrControllerMode, &StorageApiInterface::CtrlAttrControllerModeValueHba},
        {&StorageApiInterface::CtrlAttrControllerMode, &StorageApiInterface::CtrlAttrControllerModeValueUnknown},
        {&StorageApiInterface::CtrlAttrPendingControllerMode,
         &StorageApiInterface::CtrlAttrPendingControllerModeValueHba},
        {&StorageApiInterface::CtrlAttrZmrMode, &StorageApiInterface::CtrlAttrZmrModeValueTrue},
    };
    // Each blocker is checked on its own: set, expect both the controller and the drive through it
    // to refuse, then reset to "". Controller mode is restored to Va afterwards.
    for (const auto& blocker : blockers) {
        api.SetValue("c0", blocker.attribute, blocker.value);
        EXPECT_FALSE(controller->IsFlashable(1));
        EXPECT_FALSE(drive->CanFlashThroughController(1));
        api.SetAttribute("c0", blocker.attribute, "");
    }
    api.SetValue("c0", &StorageApiInterface::CtrlAttrControllerMode, &StorageApiInterface::CtrlAttrControllerModeValueVa);
    EXPECT_TRUE(controller->IsFlashable(1));
    // A controller without an interface pointer is never flashable.
    FlashDevice::Ctrl noInterface("c0", nullptr);
    EXPECT_FALSE(noInterface.IsFlashable(1));
}

TEST_F(FlashDeviceTest, ThroughControllerChecksDriveTypeAndPorts)
{
    // The port node is an associate of d0, so its pending mode takes part in the
    // through-controller check.
    hal::DeviceBase portNode("p0", &api);
    drive->AddAssociate(&portNode);
    EXPECT_TRUE(drive->CanFlashThroughController(1));
    // Drive types 4kn, Hba and PendingHba each block; Data does not.
    for (Identifier type : {&StorageApiInterface::PhysicalDriveAttrTypeValue4kn,
                            &StorageApiInterface::PhysicalDriveAttrTypeValueHba,
                            &StorageApiInterface::PhysicalDriveAttrTypeValuePendingHba}) {
        api.SetValue("d0", &StorageApiInterface::PhysicalDriveAttrType, type);
        EXPECT_FALSE(drive->CanFlashThroughController(1));
    }
    api.SetValue("d0", &StorageApiInterface::PhysicalDriveAttrType, &StorageApiInterface::PhysicalDriveAttrTypeValueData);
    // A port pending Hba mode blocks, Mixed does not, and an Unassigned drive type blocks even
    // with the port in Mixed.
    api.SetValue("p0", &StorageApiInterface::PortAttrPendingMode, &StorageApiInterface::PortAttrPendingModeValueHba);
    EXPECT_FALSE(drive->CanFlashThroughController(1));
    api.SetValue("p0", &StorageApiInterface::PortAttrPendingMode, &StorageApiInterface::PortAttrPendingModeValueMixed);
    EXPECT_TRUE(drive->CanFlashThroughController(1));
    api.SetValue("d0", &StorageApiInterface::PhysicalDriveAttrType,
                 &StorageApiInterface::PhysicalDriveAttrTypeValueUnassigned);
    EXPECT_FALSE(drive->CanFlashThroughController(1));
}

TEST_F(FlashDeviceTest, InterfaceAndMediaFlags)
{
    const struct {
        Identifier value;
        int32_t interfaceFlag;
        int32_t mediaFlag;
    } rows[] = {
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, 2, 64},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSAS, 2, 32},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA, 4, 64},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSSATA, 4, 32},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME, 8, 32},
        {&StorageApiInterface::PhysicalDriveAttrInterfaceValueSSNVME, 8, 32},
        {&StorageApiInterface::PhysicalDriveAttrTypeValueData, 1, 16},
    };
    for (const auto& row : rows) {
        Interface("n0", row.value);
        EXPECT_EQ(hbaDrive->GetInterfaceFlag(), row.interfaceFlag);
        EXPECT_EQ(hbaDrive->GetMediaFlag(), row.mediaFlag);
        // A drive matches its own flags and the empty mask, never 6 (2 | 4) or 32 | 64, which name
        // two interfaces or two media.
        EXPECT_TRUE(hbaDrive->MatchesFlags(row.interfaceFlag | row.mediaFlag));
        EXPECT_TRUE(hbaDrive->MatchesFlags(0));
        EXPECT_FALSE(hbaDrive->MatchesFlags(6));
        EXPECT_FALSE(hbaDrive->MatchesFlags(32 | 64));
        EXPECT_EQ(hbaDrive->IsSataBehindHba(), row.interfaceFlag == 4);
    }
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    // SATA behind the array controller is not counted as SATA behind an HBA.
    EXPECT_FALSE(drive->IsSataBehindHba());
}

TEST_F(FlashDeviceTest, TakesEffectOfControllersAndSeps)
{
    FlashDevice::SEP sep("s0", &api);
    FlashDevice::SEP lonely("s0", nullptr);
    FlashDeviceBase plain("p0", &api);
    // Controllers and SEPs start Unset and accept only takes-effect 1; a refused value leaves
    // takesEffect unchanged.
    for (FlashDeviceBase* node : std::initializer_list<FlashDeviceBase*>{controller.get(), &sep}) {
        EXPECT_EQ(node->takesEffect, hal::TakesEffectUnset);
        EXPECT_FALSE(node->SupportsTakesEffect(0));
        EXPECT_TRUE(node->SupportsTakesEffect(1));
        EXPECT_FALSE(node->SupportsTakesEffect(2));
        EXPECT_FALSE(node->SetTakesEffect(0, false));
        EXPECT_EQ(node->takesEffect, hal::TakesEffectUnset);
        EXPECT_TRUE(node->SetTakesEffect(1, false));
        EXPECT_EQ(node->takesEffect, 1);
    }
    // The SEP without an API reports failure, yet its takesEffect is still set to 1.
    EXPECT_FALSE(lonely.SetTakesEffect(1, true));
    EXPECT_EQ(lonely.takesEffect, 1);
    EXPECT_FALSE(plain.SupportsTakesEffect(1));
    EXPECT_FALSE(plain.VerifyFirmwareRevision("x"));
}

TEST_F(FlashDeviceTest, LogTextAndDetails)
{
    // Write returns the number of bytes taken: 12 for "first\nsecond", -1 for a null pointer, and
    // 1 for an explicit one-byte length.
    EXPECT_EQ(controller->Write("first\nsecond"), 12);
    EXPECT_EQ(controller->Write(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(controller->Write("\n", 1), 1);
    std::string details;
    controller->PrintFlashDetails(details);
    // The log section follows the base details; each log line gets a tab and two spaces, and the
    // trailing newline leaves one empty indented line.
    EXPECT_EQ(details, controller->DeviceBase::PrintDetails() + "\tLog:\n\t  first\n\t  second\n\t  \n");
    EXPECT_EQ(controller->PrintDetails(), details);
    // The tree's rendering shows each node's log text, indented with the node.
    EXPECT_EQ(drive->Write("drive text"), 10);
    std::string rendered;
    controller->PrintTree(rendered);
    EXPECT_NE(rendered.find("\n\tLog:\n\t  first\n\t  second\n"), std::string::npos) << rendered;
    // The child's log sits one tab deeper than its parent's in the rendered tree.
    EXPECT_NE(rendered.find("\n\t\tLog:\n\t\t  drive text\n"), std::string::npos) << rendered;
    // A root with an empty id and no API renders as a single newline.
    FlashDeviceBase root("", nullptr);
    std::string tree;
    root.PrintTree(tree);
    EXPECT_EQ(tree, "\n");
}

// An NVMe drive's firmware slot information log after a failed flash: byte 0
// names the active slot (bits 0-2) and the slot of the next reset (bits
// 4-6); slot n's revision is eight space-padded characters at 8 * n.
TEST_F(FlashDeviceTest, NvmeFirmwareSlotsTellRunningFromStaged)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
    // Builds a 512-byte log with slot byte 0 and each listed revision space-padded in its 8-byte
    // slot, then trims it to size.
    const auto page = [](unsigned char slots, std::vector<std::pair<int, std::string>> revisions, size_t size) {
        std::vector<unsigned char> bytes(512, 0);
        bytes[0] = slots;
        for (const auto& [slot, revision] : revisions) {
            std::fill(bytes.begin() + 8 * slot, bytes.begin() + 8 * slot + 8, ' ');
            std::copy(revision.begin(), revision.end(), bytes.begin() + 8 * slot);
        }
        bytes.resize(size);
        return bytes;
    };
    const struct Case {
        const char* name;
        std::vector<unsigned char> reply; // empty: the log page is refused
        const char* version;
        FlashDeviceBase::HeldFirmware held;
    } cases[] = {
        {"slot 2 active, slot 3 next", page(0x32, {{1, "VDV10130"}, {2, "VDV10131"}, {3, "VDV10132"}}, 512), "VDV10132",
         FlashDeviceBase::HoldsStaged},
        {"the new revision active", page(0x03, {{2, "VDV10131"}, {3, "VDV10132"}}, 512), "VDV10132",
         FlashDeviceBase::HoldsRunning},
        {"in a slot that is neither active nor next", page(0x02, {{2, "VDV10131"}, {3, "VDV10132"}}, 512),
         "VDV10132", FlashDeviceBase::HoldsNeither},
        {"next slot holds another revision", page(0x22, {{2, "VDV10131"}, {3, "VDV10132"}}, 512), "VDV10132",
         FlashDeviceBase::HoldsNeither},
        {"a shorter revision, space-padded", page(0x32, {{2, "VDV1"}, {3, "VDV2"}}, 512), "VDV2",
         FlashDeviceBase::HoldsStaged},
        {"a prefix of the slot's revision", page(0x32, {{2, "VDV10131"}, {3, "VDV10132"}}, 512), "VDV1",
         FlashDeviceBase::HoldsNeither},
        {"slot 7 next, the last one", page(0x71, {{1, "VDV10131"}, {7, "VDV10132"}}, 512), "VDV10132",
         FlashDeviceBase::HoldsStaged},
        // A log that could not be read (in full) cannot tell.
        {"a reply that ends before slot 7", page(0x71, {{1, "VDV10131"}, {7, "VDV10132"}}, 63), "VDV10132",
         FlashDeviceBase::HoldsUnknown},
        {"the log page refused", {}, "VDV10132", FlashDeviceBase::HoldsUnknown},
        {"no version to look for", page(0x32, {{3, ""}}, 512), "", FlashDeviceBase::HoldsNeither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.empty()) {
            // Only the next slot-log command fails, so the following case reads normally.
            api.FailCommand("n0", Command::NvmeFirmwareSlotLog, 1);
        } else {
            api.SetReply("n0", Command::NvmeFirmwareSlotLog, c.reply);
        }
        EXPECT_EQ(hbaDrive->ReadHeldFirmware(c.version), c.held);
    }
    // Not asked of a drive of another interface.
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    api.ClearCalls();
    hbaDrive->ReadHeldFirmware("VDV10132");
    EXPECT_EQ(api.CountCalls(Command::NvmeFirmwareSlotLog), 0u);
}

// A SAS or SATA drive after a failed flash: the revision it runs is read
// once; a drive that cannot be read cannot tell what it runs.
TEST_F(FlashDeviceTest, ADriveTellsWhatItRunsOrThatItCannotBeRead)
{
    const struct Case {
        const char* name;
        ScriptedStorageApi::Identifier interfaceValue;
        Command read;
        std::vector<unsigned char> reply; // empty: the read refused
        FlashDeviceBase::HeldFirmware held;
    } cases[] = {
        {"SAS drive running the new revision", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS,
         Command::Inquiry, ScriptedStorageApi::InquiryData("ZV", "DRIVE", "ZVS5"), FlashDeviceBase::HoldsRunning},
        {"SAS drive running the old revision", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS,
         Command::Inquiry, ScriptedStorageApi::InquiryData("ZV", "DRIVE", "ZVS4"), FlashDeviceBase::HoldsNeither},
        {"SAS drive refusing INQUIRY", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, Command::Inquiry, {},
         FlashDeviceBase::HoldsUnknown},
        {"SAS drive with a reply that ends before the revision",
         &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS, Command::Inquiry,
         std::vector<unsigned char>(20, 0x20), FlashDeviceBase::HoldsUnknown},
        {"SATA drive running the new revision", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA,
         Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("ZVS5"), FlashDeviceBase::HoldsRunning},
        {"SATA drive refusing IDENTIFY DEVICE", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA,
         Command::IdentifyDevice, {}, FlashDeviceBase::HoldsUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Interface("n0", c.interfaceValue);
        if (c.reply.empty()) {
            api.FailCommand("n0", c.read, 1);
        } else {
            api.SetReply("n0", c.read, c.reply);
        }
        EXPECT_EQ(hbaDrive->ReadHeldFirmware("ZVS5"), c.held);
    }
}

class RevisionCheckTest : public FlashDeviceTest {
protected:
    // The scoped virtual clock collects the retry waits, which clock().Sleeps() returns.
    platform::ScopedVirtualClock clock;
};

TEST_F(RevisionCheckTest, AtaRevisionComparesPaddedField)
{
    Interface("n0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
    api.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("AB12"));
    EXPECT_TRUE(hbaDrive->VerifyFirmwareRevision("AB12"));
    api.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("AB12X"));
    // The 8-byte IDENTIFY field holding "AB12X" does not match "AB12". A 9-character expectation
    // is longer than the field and never matches, while a full 8 characters do.
    EXPECT_FALSE(hbaDrive->VerifyFirmwareRevision("AB12"));
    EXPECT_TRUE(hbaDrive->VerifyFirmwareRevision("AB12X"));
    EXPECT_FALSE(hbaDrive->VerifyFirmwareRevision("AB12X6789"));
    api.SetReply("n0", Command::IdentifyDevice, ScriptedStorageApi::IdentifyDeviceData("ABCDEFGH"));
    EXPECT_TRUE(hbaDrive->VerifyFirmwareRevision("ABCDEFGH"));
}

TEST_F(RevisionCheckTest, OldRevisionRetriesFiveTimes)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    api.SetReply("d0", Command::Inquiry, ScriptedStorageApi::InquiryData("ZV", "P", "ZVS2"));
    api.ClearCalls();
    clock.clock().ClearSleeps();
    EXPECT_FALSE(drive->VerifyFirmwareRevision("ZVS3"));
    // Five INQUIRY attempts with four 1000 ms waits between them; no wait follows the last
    // attempt.
    EXPECT_EQ(api.CountCalls(Command::Inquiry), 5u);
    EXPECT_EQ(clock.clock().Sleeps(), (std::vector<uint32_t>{1000, 1000, 1000, 1000}));
}

TEST_F(RevisionCheckTest, NewRevisionAfterFlash)
{
    Interface("d0", &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
    api.SetReply("d0", Command::Inquiry, ScriptedStorageApi::InquiryData("ZV", "P", "ZVS2"));
    // After SCSI_WriteBuffer with mode 0x07, the scripted d0 reports "ZVS3", so the first attempt
    // succeeds without waiting.
    api.SetRevisionAfterFlash("d0", "ZVS3");
    const std::vector<unsigned char> image(4096, 0x5A);
    ASSERT_TRUE(api.SCSI_WriteBuffer("d0", image.data(), image.size(), 0x07, 0, false));
    clock.clock().ClearSleeps();
    EXPECT_TRUE(drive->VerifyFirmwareRevision("ZVS3"));
    EXPECT_TRUE(clock.clock().Sleeps().empty());
    EXPECT_EQ(api.GetAttribute("d0", api.PhysicalDriveAttrFirmware), "ZVS3");
    // An expected text shorter than the field matches only a NUL after it.
    EXPECT_FALSE(drive->VerifyFirmwareRevision("ZV"));
    // A failing INQUIRY counts as a failed attempt.
    api.FailCommand("d0", Command::Inquiry, 2);
    // Two failing INQUIRY commands add two waits before the third attempt matches: 4 + 2 = 6
    // recorded sleeps.
    EXPECT_TRUE(drive->VerifyFirmwareRevision("ZVS3"));
    EXPECT_EQ(clock.clock().Sleeps().size(), 4u + 2u);
}

} // namespace
