// The adapters' drivers in the operating system's view: service keys,
// service entries and driver files with version resources, derived from the
// storage section; listed entries win, and ones that disagree are refused.
#include "fixtures/scopedSandbox.h"
#include "platform/windows.h"
#include "sim/file_versions.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using vela_test::ScopedSandbox;

// This is the service key the storage section derives; the tests spell its path and value names in
// different cases to show that lookups ignore case.
const char* const kArcHbaKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba";

// The default server with a second controller whose driver no section lists.
json WithSisController()
{
    // The description layers an extra adapter list on the "default" base, and the tests below
    // expect driver files for both arcHba and VelaPqi to appear from it.
    return {{"base", "default"},
            {"storage", {{"adapters", {{{"id", "ctrl1"}, {"kind", "array_controller"}, {"model", "Mundra101"}}}}}}};
}

// Each failure returns its own sentinel string ("none", "unreadable", "no fixed part"), so a test
// can tell a missing resource from one that lacks the fixed version block.
std::string FileVersionOf(const char16_t* path)
{
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    if (size == 0) return "none";
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return "unreadable";
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &length) || length != sizeof(VS_FIXEDFILEINFO)) return "no fixed part";
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, value, sizeof(fixed));
    // The high and low words of the MS and LS fields give the four parts; for example, MS
    // 0x00070005 and LS 0x0000CB2D print as 7.5.0.52013.
    return std::to_string(fixed.dwFileVersionMS >> 16) + "." + std::to_string(fixed.dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(fixed.dwFileVersionLS >> 16) + "." + std::to_string(fixed.dwFileVersionLS & 0xFFFF);
}

TEST(SimDriverView, EveryAdapterHasItsServiceKeyServiceAndDriverFile)
{
    ScopedSandbox sandbox(WithSisController());
    // The value is asked for as "imagepath" while the key stores ImagePath, which shows that value
    // names are matched without regard to case.
    const auto image = sim::registry::GetValue(kArcHbaKey, "imagepath");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->type, sim::registry::kExpandString);
    EXPECT_EQ(image->text, "System32\\drivers\\arcHba.sys");
    const struct {
        const char* name;
        uint64_t number;
    } numbers[] = {{"Type", 1}, {"Start", 0}, {"ErrorControl", 1}};
    for (const auto& n : numbers) {
        const auto value = sim::registry::GetValue(kArcHbaKey, n.name);
        ASSERT_TRUE(value.has_value()) << n.name;
        EXPECT_EQ(value->type, sim::registry::kDword) << n.name;
        EXPECT_EQ(value->number, n.number) << n.name;
    }
    EXPECT_EQ(sim::registry::GetValue(kArcHbaKey, "Group")->text, "SCSI miniport");
    const auto services = sim::registry::SubKeys("HKLM\\SYSTEM\\CurrentControlSet\\Services");
    // The subkey listing keeps the key's own spelling, while services::Find accepts "ARCHBA".
    EXPECT_NE(std::find(services.begin(), services.end(), "arcHba"), services.end());
    EXPECT_TRUE(sim::services::Find("ARCHBA").has_value());

    // The driver file answers with the catalogue's driver version, whatever
    // the case of the path; another file in that folder has no resource.
    EXPECT_EQ(FileVersionOf(u"C:\\Windows\\system32\\DRIVERS\\archba.sys"), "7.5.0.52013");
    EXPECT_EQ(FileVersionOf(u"C:\\Windows\\System32\\drivers\\VelaPqi.sys"), "106.2.0.1004");
    EXPECT_EQ(FileVersionOf(u"C:\\Windows\\System32\\drivers\\other.sys"), "none");
    // This relies on GetFileVersionInfoSizeW having set the last error when it returned zero for
    // the missing file.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SimDriverView, ListedEntriesWinAndChangesKeepTheDerivedValues)
{
    json machine = WithSisController();
    machine["registry"] = {{kArcHbaKey, {{"Start", 3}}}};
    machine["files"] = {{{"path", "C:\\Windows\\System32\\drivers\\VelaPqi.sys"}}}; // a resource without a version
    machine["services"] = {{{"name", "ARCHBA"}, {"display_name", "listed"}}};
    ScopedSandbox sandbox(machine);
    // A listed key takes the place of the derived one: Start comes from the listing, and
    // ImagePath, which the listing does not give, is absent.
    EXPECT_EQ(sim::registry::GetValue(kArcHbaKey, "Start")->number, 3u);
    EXPECT_FALSE(sim::registry::GetValue(kArcHbaKey, "ImagePath").has_value());
    EXPECT_EQ(sim::services::Find("archba")->displayName, "listed");
    // The listed file entry for VelaPqi leaves the derived version of arcHba.sys in place.
    EXPECT_EQ(FileVersionOf(u"C:\\Windows\\System32\\drivers\\arcHba.sys"), "7.5.0.52013");
    // The written content has no version resource, so the query now finds no fixed part.
    sandbox.WriteFile("Windows/System32/drivers/VelaPqi.sys", "MZ");
    EXPECT_EQ(FileVersionOf(u"C:\\Windows\\System32\\drivers\\VelaPqi.sys"), "no fixed part");

    // Setting one value of a derived key keeps the others; deleting one
    // removes only it.
    sim::Machine::Use(WithSisController());
    // The switch to a description without listed entries means this edits a purely derived key.
    sim::registry::SetValue(kArcHbaKey, {"Start", sim::registry::kDword, {}, {}, 4, {}});
    EXPECT_EQ(sim::registry::GetValue(kArcHbaKey, "Start")->number, 4u);
    EXPECT_EQ(sim::registry::GetValue(kArcHbaKey, "Type")->number, 1u);
    EXPECT_TRUE(sim::registry::DeleteValue(kArcHbaKey, "Group"));
    EXPECT_FALSE(sim::registry::GetValue(kArcHbaKey, "Group").has_value());
    EXPECT_TRUE(sim::registry::GetValue(kArcHbaKey, "ImagePath").has_value());
}

TEST(SimDriverView, ListedEntriesThatDisagreeAreRefused)
{
    struct Case {
        const char* section;
        json value;
        const char* error;
    } const cases[] = {
        {"registry",
         {{kArcHbaKey, {{"ImagePath", "System32\\drivers\\other.sys"}}}},
         "registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba/ImagePath: disagrees with the storage section "
         "(expected System32\\drivers\\arcHba.sys)"},
        {"registry",
         {{kArcHbaKey, {{"ImagePath", {{"type", "REG_EXPAND_SZ"}, {"data", 7}}}}}},
         "registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba/ImagePath: disagrees with the storage section "
         "(expected System32\\drivers\\arcHba.sys)"},
        {"files",
         json::array({{{"path", "C:\\a.sys"}}, {{"path", "c:\\windows\\system32\\drivers\\ARCHBA.SYS"}, {"version", "7.5.0.1"}}}),
         "files/1/version: disagrees with the storage section (expected 7.5.0.52013)"},
    };
    // Each case starts from a fresh description, so only one section disagrees at a time, and the
    // constructor must throw with exactly the expected message.
    for (const Case& c : cases) {
        json machine = WithSisController();
        machine[c.section] = c.value;
        try {
            sim::Machine machineUnderTest(machine);
            ADD_FAILURE() << "loaded: " << c.value.dump();
        } catch (const sim::MachineError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // Agreeing entries load, whatever their case.
    json agreeing = WithSisController();
    // The full hive name and lower-case paths match the derived key and value, so they count as
    // agreeing and load.
    agreeing["registry"] = {{"HKEY_LOCAL_MACHINE\\system\\currentcontrolset\\services\\ARCHBA",
                             {{"imagepath", "system32\\DRIVERS\\archba.sys"}}}};
    agreeing["files"] = {{{"path", "C:\\Windows\\System32\\drivers\\arcHba.sys"}, {"version", "7.5.0.52013"}}};
    EXPECT_NO_THROW(sim::Machine machineUnderTest(agreeing));
}

} // namespace
