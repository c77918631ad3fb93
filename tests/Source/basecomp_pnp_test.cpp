/*
 * Tests that CBaseComponent's Plug and Play install leaves the machine alone when it has nothing
 * to do or must not overwrite. SetUp puts another vendor's INF into the sandbox Windows/INF folder
 * and a velapqi.inf into the work folder, and TearDown removes the INF folder before the base
 * teardown. One case runs Install under /no_overwrite and checks that the result depends only on
 * the reboot flag, with no message and no recorded driver update. The other checks the localized
 * messages for a component with no hardware ids and for ids that no present device matches.
 */
#include "Source/basecomp.h"
#include "platform/clock.h"
#include "setup_test_support.h"
#include "sim/pnp.h"

#include <gtest/gtest.h>

namespace {

using setup_test::Narrow;

class PlugAndPlayInstall : public setup_test::WorkFolder {
protected:
    void SetUp() override
    {
        setup_test::WorkFolder::SetUp();
        // The present controller's driver came from another vendor's package.
        setup_test::WriteHostFile(setup_test::SandboxPath("Windows/INF/oem7.inf"),
                                  "[Version]\nSignature=\"$Windows NT$\"\n[Other.Services]\n"
                                  "AddService = OtherRaid, 2, Other_Service\n");
        // The package's own INF adds the service VelaPqi, which differs from the service OtherRaid
        // that the present controller already uses.
        WriteFile("velapqi.inf", "[Version]\nSignature=\"$Windows NT$\"\n[VelaPqi_Inst.Services]\n"
                                 "AddService = VelaPqi, 2, VelaPqi_Service\n");
    }
    void TearDown() override
    {
        // The INF folder is written through SandboxPath rather than WriteFile, so it is removed
        // here so that the other vendor's INF does not reach later tests.
        std::filesystem::remove_all(setup_test::SandboxPath("Windows/INF"));
        setup_test::WorkFolder::TearDown();
    }
    platform::ScopedVirtualClock clock_;
};

TEST_F(PlugAndPlayInstall, NoOverwriteLeavesAnotherVendorsDriver)
{
    // Initialize reads the switch from the process command line, so the switch is set before the
    // loop and cleared afterwards so that later tests see an empty command line.
    platform::SetCommandLine(u"host.exe /no_overwrite");
    // Install answers 1 when no reboot is required and 2 when one is, even though it changes
    // nothing.
    for (int rebootRequired : {0, 1}) {
        CBaseComponent component;
        component.Initialize();
        ASSERT_EQ(component.GetNoOverwrite(), 1);
        component.SetInfFile(WIDE("velapqi.inf"), kInstallPnP);
        // This id matches the present controller, whose driver came from oem7.inf.
        component.AddHardwareId(WIDE("PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"));
        component.SetRebootRequired(rebootRequired);
        WCHAR message[64] = {};
        EXPECT_EQ(component.Install(0, 0, message, 64, nullptr), rebootRequired ? 2 : 1);
        EXPECT_EQ(message[0], 0);
        EXPECT_TRUE(sim::pnp::DriverUpdates().empty());
    }
    platform::SetCommandLine(u"");
}

// In both cases Install returns 0 and writes a message that tells the two cases apart.
TEST_F(PlugAndPlayInstall, NoIdsOrNoPresentDevice)
{
    CBaseComponent component;
    component.SetInfFile(WIDE("velapqi.inf"), kInstallPnP);
    WCHAR message[128] = {};
    // Install messages are English for every language but Japanese.
    EXPECT_EQ(component.Install(0, 0, message, 128, WIDE("es")), 0);
    EXPECT_EQ(Narrow(message), "No supported devices were specified.");
    EXPECT_EQ(component.Install(0, 0, message, 128, WIDE("ja")), 0);
    EXPECT_EQ(Narrow(message), "\u30b5\u30dd\u30fc\u30c8\u3055\u308c\u3066\u3044\u308b\u30c7\u30d0\u30a4\u30b9\u304c"
                               "\u6307\u5b9a\u3055\u308c\u3066\u3044\u307e\u305b\u3093\u3002");
    // No simulated device carries this id.
    component.AddHardwareId(WIDE("PCI\\VEN_FFFF&DEV_FFFF"));
    // No present device takes the id: the update has nothing to do.
    EXPECT_EQ(component.Install(0, 0, message, 128, WIDE("fr")), 0);
    EXPECT_EQ(Narrow(message), "No devices were found to install.");
}

} // namespace
