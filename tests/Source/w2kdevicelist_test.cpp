/*
 * Tests the present-device list and the PnP driver package against a simulated Plug and Play tree.
 * The DeviceList fixture loads kMachine after WorkFolder's setup, so each test starts in a fresh
 * folder with five devices, one of them not present. CWin2000DeviceList enumerates the devices and
 * exposes them, and CBaseComponent builds hardware-id entries from that enumeration and matches
 * ids against them. CWin2000PnPDriver collects files and ids, stages a package under
 * MVKSYSTEM\pnpdrvs and requests driver updates, which sim::pnp::DriverUpdates records.
 */
#include "Source/basecomp.h"
#include "Source/setuputil.h"
#include "Source/w2kdevicelist.h"
#include "platform/win_path.h"
#include "setup_test_support.h"
#include "sim/pnp.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using setup_test::Narrow;

// Two SCSI adapters, one with an OEM INF and one with an inbox driver; a Net device without a
// driver; a System device with no hardware ids; and a System device with present false.
const char* const kMachine = R"({
  "pnp": {"devices": [
    {"instance_id": "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01\\4&1&0&0010",
     "class": "SCSIAdapter", "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
     "hardware_ids": ["PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01", "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A",
                      "PCI\\VEN_9005&DEV_028F&CC_010700", "pci\\ven_9005&dev_028f"],
     "driver": {"inf": "oem7.inf", "version": "106.2.0.1004", "section": "VelaPqi_Inst"}},
    {"instance_id": "PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A&REV_05\\4&2&0&0008",
     "class": "SCSIAdapter", "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
     "hardware_ids": ["PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A&REV_05", "PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A"],
     "driver": {"inf": "storport.inf", "inbox": true}},
    {"instance_id": "PCI\\VEN_8086&DEV_1563&SUBSYS_22D31E5A&REV_01\\4&3&0&0028",
     "class": "Net", "class_guid": "{4d36e972-e325-11ce-bfc1-08002be10318}",
     "hardware_ids": ["PCI\\VEN_8086&DEV_1563&SUBSYS_22D31E5A&REV_01", "PCI\\VEN_8086&DEV_1563&SUBSYS_22D31E5A"]},
    {"instance_id": "PCI\\VEN_1E5A&DEV_0001\\0", "class": "System",
     "class_guid": "{4d36e97d-e325-11ce-bfc1-08002be10318}", "hardware_ids": []},
    {"instance_id": "PCI\\VEN_1E5A&DEV_0002\\0", "class": "System", "present": false,
     "class_guid": "{4d36e97d-e325-11ce-bfc1-08002be10318}", "hardware_ids": ["PCI\\VEN_1E5A&DEV_0002"]}
  ]}
})";

class DeviceList : public setup_test::WorkFolder {
protected:
    void SetUp() override
    {
        // The base SetUp must run first because it restores the default machine, which would
        // otherwise replace kMachine.
        setup_test::WorkFolder::SetUp();
        sim::Machine::Use(nlohmann::json::parse(kMachine));
    }
};

TEST_F(DeviceList, EnumeratesPresentDevicesWithTheirDrivers)
{
    CWin2000DeviceList list;
    list.EnumerateAll();
    // The count is four because the device with present false is left out; an index past the end
    // gives nullptr.
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetDevice(4), nullptr);
    // The bare INF name from the description comes back as a full path under C:\Windows\INF.
    EXPECT_EQ(Narrow(list.GetDevice(0)->drvInfoDetail.InfFileName), "C:\\Windows\\INF\\oem7.inf");
    EXPECT_EQ(list.GetDevice(0)->HasDriverFlag(DNF_INBOX_DRIVER), 0u);
    EXPECT_EQ(list.GetDevice(1)->HasDriverFlag(DNF_INBOX_DRIVER), static_cast<DWORD>(DNF_INBOX_DRIVER));
    EXPECT_EQ(list.GetDevice(2)->drvInfoDetail.InfFileName[0], 0); // no driver: empty driver data
    // GetHardwareIds is called twice, sized by the first call: a buffer that is too small gives 0
    // and stores the needed byte size in size, and that size is then used for the second call.
    BYTE small[8];
    DWORD size = sizeof(small);
    EXPECT_EQ(list.GetHardwareIds(0, small, &size), 0);
    EXPECT_GT(size, sizeof(small));
    std::vector<BYTE> buffer(size);
    EXPECT_EQ(list.GetHardwareIds(0, buffer.data(), &size), 1);
    EXPECT_EQ(Narrow(reinterpret_cast<WCHAR*>(buffer.data())), "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01");
    // A device without ids, an index past the end and a null size pointer each give 0.
    EXPECT_EQ(list.GetHardwareIds(3, buffer.data(), &size), 0); // no ids
    EXPECT_EQ(list.GetHardwareIds(9, buffer.data(), &size), 0);
    EXPECT_EQ(list.GetHardwareIds(0, buffer.data(), nullptr), 0);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(DeviceList, PresentDeviceEntriesSkipRevisionAndClassIds)
{
    CBaseComponent component;
    EXPECT_EQ(component.BuildPresentDeviceList(), 1);
    std::vector<std::string> ids;
    for (const auto& entry : component.GetPresentDevices()) {
        ids.push_back(Narrow(entry.hardwareId.c_str()));
        EXPECT_NE(entry.device.hDevInfo, nullptr); // tells that the device was enumerated
    }
    // Per this list, ids with REV_ and with CC_ are skipped, later ids are upper-cased
    // ("pci\ven_9005&dev_028f" becomes PCI\VEN_9005&DEV_028F), a device without ids adds nothing,
    // and the absent device is not listed.
    EXPECT_EQ(ids, (std::vector<std::string>{"PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A", "PCI\\VEN_9005&DEV_028F",
                                             "PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A",
                                             "PCI\\VEN_8086&DEV_1563&SUBSYS_22D31E5A"}));
    PresentDevice entry;
    // Ids are matched without regard to case, and the matching entry with its device data is
    // copied to the out parameter.
    EXPECT_EQ(component.FindPresentDevice(WIDE("pci\\ven_1000&dev_0087&subsys_30201e5a"), &entry), 1);
    EXPECT_EQ(entry.device.HasDriverFlag(DNF_INBOX_DRIVER), static_cast<DWORD>(DNF_INBOX_DRIVER));
    // The absent device has no entry, so its id is not found although kMachine lists it; a null
    // out pointer is accepted.
    EXPECT_EQ(component.FindPresentDevice(WIDE("PCI\\VEN_1E5A&DEV_0002"), nullptr), 0); // not present
    // Adding an id that matches a present-device entry makes IsHardwarePresent give 1.
    component.AddHardwareId(WIDE("PCI\\VEN_8086&DEV_1563&SUBSYS_22D31E5A"));
    EXPECT_EQ(component.IsHardwarePresent(), 1);
}

TEST_F(DeviceList, PresentDeviceEntriesKeepTheFirstIdAsListed)
{
    // Only the ids after the first one are upper-cased.
    sim::Machine::Use(nlohmann::json::parse(R"({"pnp": {"devices": [
      {"instance_id": "PCI\\VEN_1E5A&DEV_0003\\0", "class": "SCSIAdapter",
       "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
       "hardware_ids": ["pci\\ven_1e5a&dev_0003&subsys_00031e5a", "pci\\ven_1e5a&dev_0003"]}]}})"));
    CBaseComponent component;
    EXPECT_EQ(component.BuildPresentDeviceList(), 1);
    std::vector<std::string> ids;
    for (const auto& entry : component.GetPresentDevices()) {
        ids.push_back(Narrow(entry.hardwareId.c_str()));
    }
    // This first id has no REV_ part, so it is kept, unlike the first ids in kMachine.
    EXPECT_EQ(ids, (std::vector<std::string>{"pci\\ven_1e5a&dev_0003&subsys_00031e5a", "PCI\\VEN_1E5A&DEV_0003"}));
}

TEST_F(DeviceList, AddFileAddsCompressedNamesOnce)
{
    CWin2000PnPDriver driver(WIDE("velapqi.inf"), 1);
    driver.AddFile(WIDE("drv.sys"));
    driver.AddFile(WIDE("readme"));
    driver.AddFile(WIDE("a.ab"));
    driver.AddFile(WIDE("drv.sys"));
    driver.AddFile(WIDE(""));
    std::vector<std::string> files;
    for (const auto& f : driver.Files()) files.push_back(Narrow(f.c_str()));
    // Each file is followed by its compressed name: a three-letter extension loses its last letter
    // to '_' (drv.sy_), a shorter one gains '_' (a.ab_), and a name without a dot gains "._". A
    // repeated name and an empty name add nothing.
    EXPECT_EQ(files, (std::vector<std::string>{"drv.sys", "drv.sy_", "readme", "readme._", "a.ab", "a.ab_"}));
    driver.AddHardwareId(WIDE("PCI\\A"));
    driver.AddHardwareId(WIDE("PCI\\A"));
    driver.AddHardwareId(WIDE("pci\\a"));
    // Only an exact repeat is dropped: "pci\a" differs in case from "PCI\A" and is kept, which
    // makes two ids.
    EXPECT_EQ(driver.HardwareIds().size(), 2u);
}

TEST_F(DeviceList, UpdateWithoutIds)
{
    CWin2000PnPDriver driver(WIDE("velapqi.inf"), 1);
    // Without hardware ids UpdateDrivers reports kDone only when both arguments are 1, and none of
    // these calls requests an update.
    EXPECT_EQ(driver.UpdateDrivers(0, 0), CWin2000PnPDriver::kNothingToDo);
    EXPECT_EQ(driver.UpdateDrivers(1, 0), CWin2000PnPDriver::kNothingToDo);
    EXPECT_EQ(driver.UpdateDrivers(1, 1), CWin2000PnPDriver::kDone);
    EXPECT_TRUE(sim::pnp::DriverUpdates().empty());
}

TEST_F(DeviceList, StagesThePackageAndUpdatesEveryId)
{
    // The INF is read from the framework's own folder and copied from the
    // current folder; both are given the package here.
    WCHAR module[MAX_PATH];
    GetModuleFolder(module, MAX_PATH);
    // The INF names a catalog, an extra file through @ in CopyFiles, a new.sys,old.sys entry and
    // an entry that starts with ..\; the staging checks below show which of them are copied.
    const std::string inf =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\nCatalogFile.ntamd64=velapqi.cat\r\n"
        "DriverVer=04/01/2026,106.4.0.1010\r\n"
        "[Manufacturer]\r\nVela=Models\r\n"
        "[Models]\r\nVela Array=Inst, PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A\r\n"
        "Vela HBA=Inst, PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A\r\n"
        "[Inst]\r\nCopyFiles=Drv.Copy, @extra.dll\r\n"
        "[Drv.Copy]\r\nVelaPqi.sys\r\nnew.sys,old.sys\r\n..\\escape.sys\r\n";
    // The module folder must map to a host path for the INF to be placed there; unlike the
    // component-folder test, a false ok fails the test.
    const platform::MappedPath moduleHost = platform::MapPath(std::u16string(module) + u"\\velapqi.inf");
    ASSERT_TRUE(moduleHost.ok);
    setup_test::WriteHostFile(moduleHost.host, inf);
    WriteFile("velapqi.inf", inf);
    // old.sys is written, not new.sys, because in a CopyFiles line "new.sys,old.sys" old.sys is
    // the source file; escape.sys is never written.
    for (const char* name : {"velapqi.cat", "extra.dll", "VelaPqi.sys", "old.sys"}) {
        WriteFile(name, std::string("content of ") + name);
    }
    CWin2000PnPDriver driver(WIDE("velapqi.inf"), 1);
    driver.AddHardwareId(WIDE("PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"));
    driver.AddHardwareId(WIDE("PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A"));
    EXPECT_EQ(driver.UpdateDrivers(0, 0), CWin2000PnPDriver::kDone);
    // The INF copy in the module folder is removed at once, since TearDown cleans only the work
    // folder.
    std::filesystem::remove(moduleHost.host);
    const std::string staging = setup_test::SandboxPath("MVKSYSTEM/pnpdrvs/");
    EXPECT_EQ(setup_test::ReadHostFile(staging + "velapqi.inf"), inf);
    for (const char* name : {"velapqi.cat", "extra.dll", "VelaPqi.sys", "old.sys"}) {
        EXPECT_EQ(setup_test::ReadHostFile(staging + name), std::string("content of ") + name) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(setup_test::SandboxPath("MVKSYSTEM/escape.sys")));
    const auto updates = sim::pnp::DriverUpdates();
    ASSERT_EQ(updates.size(), 2u);
    // Each hardware id gives one update request naming the staged INF; the second request's flags
    // must be exactly INSTALLFLAG_FORCE.
    EXPECT_EQ(updates[0].infPath, "C:\\MVKSYSTEM\\pnpdrvs\\velapqi.inf");
    EXPECT_TRUE(updates[0].succeeded) << std::hex << updates[0].error;
    EXPECT_TRUE(updates[1].succeeded) << std::hex << updates[1].error;
    EXPECT_EQ(updates[1].flags, static_cast<uint32_t>(INSTALLFLAG_FORCE));
    // No reboot is reported when both simulated updates succeed.
    EXPECT_EQ(driver.GetRebootNeeded(), 0u);
    // The staging tree is removed so that later tests start without it.
    std::filesystem::remove_all(setup_test::SandboxPath("MVKSYSTEM"));
}

} // namespace
