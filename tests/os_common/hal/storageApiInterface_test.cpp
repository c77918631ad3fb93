/*
 * Tests the attribute identifier table of StorageApiInterface and parts of the scripted double.
 * Each of the 194 table rows pairs a name with a member pointer and with value and external flags,
 * and each member's default text is "::hal::STORAGE_API::" followed by the name. A double built
 * with true renames its own name map and some members, and other objects keep their defaults. The
 * echo buffer test sends a write buffer and then a read buffer, with a clamped and rounded size.
 * Command passes, the flash mark and what a pass learned of a device that does not answer are all
 * kept per thread.
 */
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/storageApiInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;

namespace {

TEST(AttributeIdentifiersTest, TableAndDefaultTexts)
{
    ScriptedStorageApi api;
    const StorageApiInterface::IdentifierInfo* ids = StorageApiInterface::Identifiers();
    std::set<std::string> names;
    int values = 0;
    int externals = 0;
    for (std::size_t i = 0; i < StorageApiInterface::kIdentifierCount; ++i) {
        names.insert(ids[i].name);
        values += ids[i].isValue ? 1 : 0;
        externals += ids[i].isExternal ? 1 : 0;
        // Each row's member holds the prefix plus its name, and the lookup returns that same text.
        // For every row, the library and external checks give opposite answers.
        EXPECT_EQ(api.*(ids[i].member), std::string("::hal::STORAGE_API::") + ids[i].name);
        std::string text;
        ASSERT_TRUE(api.LookupIdentifier(ids[i].name, text));
        EXPECT_EQ(text, api.*(ids[i].member));
        EXPECT_EQ(api.IsExternalAttribute(api.*(ids[i].member)), ids[i].isExternal);
        EXPECT_NE(api.IsLibraryAttribute(api.*(ids[i].member)), ids[i].isExternal);
    }
    // 194 distinct names, 67 of them values and 26 external.
    EXPECT_EQ(names.size(), 194u);
    EXPECT_EQ(api.GetNameMap().size(), 194u);
    EXPECT_EQ(values, 67);
    EXPECT_EQ(externals, 26);
    // Member positions.
    const struct {
        std::size_t position;
        const char* name;
    } positions[] = {{0, "AttrType"},
                     {16, "CtrlAttrStatusValueOk"},
                     {45, "NonVelaDriveAttrNameType"},
                     {46, "PhysicalDrive4knAttrNameType"},
                     {63, "HbaAttrSubsystemID"},
                     {141, "PhysicalDriveAttrFirmware"},
                     {168, "ParityGroupAttrNumber"},
                     {169, "CtrlAttrImmediate"},
                     {185, "PhysicalDriveAttrVendorValueZV"},
                     {193, "PhysicalDriveAttrSuppGPLLogQWMaskC0"}};
    for (const auto& row : positions) {
        EXPECT_STREQ(ids[row.position].name, row.name);
    }
    std::string text;
    EXPECT_FALSE(api.LookupIdentifier("NoSuchIdentifier", text));
}

TEST(AttributeIdentifiersTest, AnImplementationMayRenameThem)
{
    ScriptedStorageApi before;
    ScriptedStorageApi api(true);
    ScriptedStorageApi after;
    std::string text;
    ASSERT_TRUE(api.LookupIdentifier("CtrlAttrFirmware", text));
    EXPECT_EQ(text, "lib.CtrlAttrFirmware");
    // Only the renaming object's map changes.
    for (const ScriptedStorageApi* plain : {&before, &after}) {
        ASSERT_TRUE(plain->LookupIdentifier("CtrlAttrFirmware", text));
        EXPECT_EQ(text, "::hal::STORAGE_API::CtrlAttrFirmware");
        EXPECT_EQ(plain->GetNameMap().at("CtrlAttrNameType"), "::hal::STORAGE_API::CtrlAttrNameType");
    }
    ASSERT_TRUE(api.LookupIdentifier("CtrlAttrFirmware", text));
    // Renaming changes CtrlAttrNameType's member but not CtrlAttrFirmware's, whose lookup text
    // still differs from its member.
    EXPECT_EQ(api.CtrlAttrFirmware, "::hal::STORAGE_API::CtrlAttrFirmware");
    EXPECT_EQ(api.CtrlAttrNameType, "lib.CtrlAttrNameType");
    // The member of the drive firmware is external, its name-map value is not.
    ASSERT_TRUE(api.LookupIdentifier("PhysicalDriveAttrFirmware", text));
    EXPECT_TRUE(api.IsExternalAttribute(api.PhysicalDriveAttrFirmware));
    EXPECT_FALSE(api.IsExternalAttribute(text));
    // Both forms of an attribute read the same value.
    api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "1.0");
    ASSERT_TRUE(api.LookupIdentifier("CtrlAttrFirmware", text));
    // The renamed text and the member text read the same value. An unknown device and an
    // unscripted attribute both read as empty.
    EXPECT_EQ(api.GetAttribute("c0", text), "1.0");
    EXPECT_EQ(api.GetAttribute("c0", api.CtrlAttrFirmware), "1.0");
    EXPECT_EQ(api.GetAttribute("nope", api.CtrlAttrFirmware), "");
    EXPECT_EQ(api.GetAttribute("c0", api.CtrlAttrSlot), "");
}

class EchoBufferTest : public ::testing::Test {
protected:
    EchoBufferTest() { api.AddDevice("d0", "", &StorageApiInterface::PhysicalDriveAttrNameType); }
    ScriptedStorageApi api;
};

TEST_F(EchoBufferTest, SizesAreClampedAndRounded)
{
    const struct {
        unsigned long long asked;
        unsigned long long tested;
        bool result;
    } rows[] = {{300, 0, false}, {5000, 4096, true}, {1000, 512, true}, {4096, 4096, true}};
    for (const auto& row : rows) {
        api.ClearCalls();
        unsigned long long size = row.asked;
        EXPECT_EQ(api.SCSI_EchoBufferTest("d0", size), row.result) << row.asked;
        EXPECT_EQ(size, row.tested);
        if (row.tested == 0) {
            EXPECT_TRUE(api.Calls().empty());
            continue;
        }
        const auto calls = api.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].command, ScriptedStorageApi::Command::WriteBuffer);
        EXPECT_EQ(calls[0].param, 0x0Au);
        // The write carries exactly the tested number of 'W' bytes, and the read asks back the
        // same size.
        EXPECT_EQ(calls[0].data, std::vector<unsigned char>(row.tested, 'W'));
        EXPECT_EQ(calls[1].command, ScriptedStorageApi::Command::ReadBuffer);
        EXPECT_EQ(calls[1].size, row.tested);
    }
}

TEST_F(EchoBufferTest, FailuresAndMismatches)
{
    unsigned long long size = 512;
    api.FailCommand("d0", ScriptedStorageApi::Command::WriteBuffer, 1);
    // A failed write stops the test before any read is sent.
    EXPECT_FALSE(api.SCSI_EchoBufferTest("d0", size));
    EXPECT_EQ(api.CountCalls(ScriptedStorageApi::Command::ReadBuffer), 0u);
    api.FailCommand("d0", ScriptedStorageApi::Command::ReadBuffer, 1);
    EXPECT_FALSE(api.SCSI_EchoBufferTest("d0", size));
    // The failure was scripted for one call only, so this retry passes.
    EXPECT_TRUE(api.SCSI_EchoBufferTest("d0", size));
    // A device whose echo buffer returns other bytes.
    api.SetReply("d0", ScriptedStorageApi::Command::ReadBuffer, 0x0A, std::vector<unsigned char>(512, 'X'));
    EXPECT_FALSE(api.SCSI_EchoBufferTest("d0", size));
}

// The double keeps the command pass and the flash mark per thread, as the
// interface has them: another thread's passes and mark never show in the
// calling thread's commands.
TEST(ScriptedStorageApiPassTest, ThePassAndTheMarkAreTheCallingThreads)
{
    ScriptedStorageApi api;
    api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
    api.BeginCommandPass();
    // This thread opens pass 1 and sets its mark. The call returns the previous mark, false.
    EXPECT_FALSE(api.MarkFlashCommands(true));
    unsigned otherPasses = 99;
    bool otherMark = true;
    std::thread other([&] {
        // The other thread starts at pass 0 with no mark. Its pause is recorded before its two
        // passes and its resume after them, and its mark stays false, so the main thread's true
        // never shows there.
        api.BMIC_PauseBackgroundActivity("c0");
        api.BeginCommandPass();
        api.BeginCommandPass();
        otherMark = api.MarkFlashCommands(false);
        api.BMIC_ResumeBackgroundActivity("c0");
        otherPasses = api.CommandPasses();
    });
    other.join();
    api.BMIC_PauseBackgroundActivity("c0");
    EXPECT_EQ(otherPasses, 2u);
    EXPECT_FALSE(otherMark);
    EXPECT_EQ(api.CommandPasses(), 1u);
    // Returns this thread's previous mark, true, which the pause just recorded at pass 1.
    EXPECT_TRUE(api.MarkFlashCommands(false));
    const auto calls = api.Calls();
    ASSERT_EQ(calls.size(), 3u);
    const struct {
        ScriptedStorageApi::Command command;
        unsigned pass;
        bool flash;
    } expected[] = {
        {ScriptedStorageApi::Command::PauseBackground, 0, false},  // the other thread, before its passes
        {ScriptedStorageApi::Command::ResumeBackground, 2, false}, // the other thread, after them
        {ScriptedStorageApi::Command::PauseBackground, 1, true},   // this thread
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].command, expected[i].command);
        EXPECT_EQ(calls[i].pass, expected[i].pass);
        EXPECT_EQ(calls[i].flash, expected[i].flash);
    }
}

// A device that does not answer counts as not answering in the pass that
// learned it (by a command, a refresh or a re-enumeration), and in that
// thread's pass only; a new pass forgets it until it learns it again.
TEST(ScriptedStorageApiPassTest, WhatAPassLearnedOfADeviceThatDoesNotAnswerIsItsOwn)
{
    ScriptedStorageApi api;
    api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
    api.BeginCommandPass();
    // Not answering is learned in the current pass only. A fresh thread sees nothing of it.
    api.SetNotAnswering("d0");
    EXPECT_TRUE(api.IsNotAnswering("d0"));
    EXPECT_FALSE(api.IsNotAnswering("c0"));
    bool otherSaw = true;
    std::thread other([&] { otherSaw = api.IsNotAnswering("d0"); });
    other.join();
    EXPECT_FALSE(otherSaw);

    const struct Case {
        const char* name;
        std::function<void()> learn;
    } cases[] = {
        {"a command",
         [&] {
             unsigned char reply[96] = {};
             unsigned long long size = sizeof reply;
             api.SCSI_Inquiry("d0", reply, size);
         }},
        {"a refresh of the tree", [&] { api.RefreshDeviceTree(); }},
        {"a refresh of the device", [&] { api.RefreshDevice("d0"); }},
        {"a re-enumeration of the tree", [&] { api.ReenumerateDeviceTree(); }},
        {"a re-enumeration of the device", [&] { api.ReenumerateDevice("d0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new pass, which starts out not knowing, and the one action teaches it
        // again.
        api.BeginCommandPass();
        EXPECT_FALSE(api.IsNotAnswering("d0"));
        c.learn();
        EXPECT_TRUE(api.IsNotAnswering("d0"));
    }
    // Answering again: the pass keeps what it learned, the next one does not.
    api.SetAnswering("d0");
    // The current pass keeps what it learned until a new pass begins. A refresh in that new pass
    // then finds d0 answering.
    EXPECT_TRUE(api.IsNotAnswering("d0"));
    api.BeginCommandPass();
    api.RefreshDeviceTree();
    EXPECT_FALSE(api.IsNotAnswering("d0"));
}

} // namespace
