/*
 * Exercises the system queries (file version records, registry keys, service states and the
 * computer model) against machine descriptions built for each test. UseMachine starts from the
 * default description, lets the test edit the JSON and installs the result, so each test lists
 * only the entries it needs. The file entries name paths inside the WorkFolder folder, which is
 * also the current folder, so files written with WriteFile are the ones the entries describe.
 */
#include "Source/fileversion.h"
#include "Source/registrykey.h"
#include "Source/serviceinfo.h"
#include "Source/setuputil.h"
#include "Source/wmiquery.h"
#include "platform/win_path.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

namespace {

using setup_test::Narrow;
using setup_test::SandboxPath;
using setup_test::Wide;
using setup_test::WriteHostFile;

class SystemQueries : public setup_test::WorkFolder {
protected:
    // Each call edits a fresh copy of the default description, so edits from an earlier call in
    // the same test are not carried over.
    void UseMachine(const std::function<void(nlohmann::json&)>& change)
    {
        nlohmann::json machine = sim::Machine::DefaultDescription();
        change(machine);
        sim::Machine::Use(machine);
    }
};

TEST_F(SystemQueries, FileVersions)
{
    UseMachine([](nlohmann::json& m) {
        // Entries are matched by full path: b.sys has only a version, short.sys only a company
        // name, and cut.sys declares a fixed part only 40 bytes long; plain.sys has no entry at
        // all.
        m["files"] = {{{"path", "C:\\work\\SystemQueries_FileVersions\\a.sys"},
                       {"version", "1.2.3.4"},
                       {"product_version", "7.0.0.1"},
                       {"company_name", "Vela"},
                       {"internal_name", "a.sys"}},
                      {{"path", "C:\\work\\SystemQueries_FileVersions\\b.sys"}, {"version", "1.2.3.10"}},
                      {{"path", "C:\\work\\SystemQueries_FileVersions\\short.sys"}, {"company_name", "Vela"}},
                      {{"path", "C:\\work\\SystemQueries_FileVersions\\cut.sys"},
                       {"version", "1.2.3.4"},
                       {"fixed_part_length", 40}}};
    });
    // Every file holds the two bytes "MZ", which is why GetFileSize is expected to be 2.
    for (const char* name : {"a.sys", "b.sys", "plain.sys", "short.sys", "cut.sys"}) WriteFile(name, "MZ");
    const std::string folder = "C:\\work\\SystemQueries_FileVersions\\";
    CFileVersion a(Wide(folder + "a.sys").c_str());
    CFileVersion b(Wide(folder + "b.sys").c_str());
    EXPECT_EQ(a.Read(), 1);
    EXPECT_EQ(Narrow(a.GetFileVersionText().c_str()), "1.2.3.4");
    EXPECT_EQ(Narrow(a.GetProductVersionText().c_str()), "7.0.0.1");
    EXPECT_EQ(Narrow(a.GetCompanyName().c_str()), "Vela");
    EXPECT_EQ(Narrow(a.GetInternalName().c_str()), "a.sys");
    EXPECT_EQ(a.GetFileSize(), 2u);
    EXPECT_FALSE(a.GetFileDateText().empty());
    EXPECT_EQ(a.IsNewerThan(b), 0);
    EXPECT_EQ(a.IsSameVersion(b), 0);
    EXPECT_EQ(b.IsNewerThan(a), 1);
    // As the expected match shows, the third and fourth words hold 1.2 and 3.4 as high and low
    // 16-bit halves, which equals a's 1.2.3.4.
    EXPECT_EQ(a.IsSameVersion(CFileVersion(0, 0, 0x00010002, 0x00030004, 0, 0, nullptr, 0, 0)), 1);

    // No version resource: the time still makes a record with data.
    CFileVersion plain(Wide(folder + "plain.sys").c_str());
    EXPECT_EQ(plain.Read(), 0);
    EXPECT_EQ(plain.HasData(), 1);
    EXPECT_TRUE(plain.GetFileVersionText().empty());
    // A block too short for its fixed part reads as no version.
    CFileVersion shortBlock(Wide(folder + "short.sys").c_str());
    // Read still returns 1 because the block is there; its strings stay readable while the version
    // text is empty.
    EXPECT_EQ(shortBlock.Read(), 1);
    EXPECT_TRUE(shortBlock.GetFileVersionText().empty());
    EXPECT_EQ(Narrow(shortBlock.GetCompanyName().c_str()), "Vela");
    // So does a fixed part cut short, though its version words are there.
    CFileVersion cut(Wide(folder + "cut.sys").c_str());
    EXPECT_EQ(cut.Read(), 1);
    EXPECT_TRUE(cut.GetFileVersionText().empty());
    EXPECT_TRUE(cut.GetProductVersionText().empty());
    // A missing file has no data at all.
    CFileVersion missing(Wide(folder + "missing.sys").c_str());
    EXPECT_EQ(missing.HasData(), 0);
    // An empty path reads nothing.
    EXPECT_EQ(CFileVersion(WIDE("")).Read(), 0);
}

TEST_F(SystemQueries, RelativePathsAreReadFromTheComponentFolder)
{
    // Passing MAX_PATH into a zeroed buffer of MAX_PATH + 1 keeps a spare zero slot at the end.
    WCHAR folder[MAX_PATH + 1] = {};
    GetModuleFolder(folder, MAX_PATH);
    const platform::MappedPath mapped = platform::MapPath(std::u16string(folder) + u"\\drivers\\x.sys");
    // MapPath reports ok only when the folder maps to a host path; without that the file cannot be
    // placed, so the test is skipped.
    if (!mapped.ok) GTEST_SKIP() << "the component's folder is not on the system drive";
    WriteHostFile(mapped.host, "MZ");
    // The relative name is resolved against the module folder, not against the current work
    // folder, as the GetPath check shows.
    CFileVersion version(WIDE("drivers\\x.sys"));
    EXPECT_EQ(Narrow(version.GetPath().c_str()), Narrow(folder) + "\\drivers\\x.sys");
    EXPECT_EQ(version.HasData(), 1);
    std::filesystem::remove(mapped.host);
}

TEST_F(SystemQueries, RegistryKeys)
{
    UseMachine([](nlohmann::json& m) {
        // Lengths 129 and 130 lie on either side of the longest text ReadString accepts; there is
        // also an expandable text and a number.
        m["registry"]["HKLM\\SOFTWARE\\Vela\\Test"] = {{"Fits", std::string(129, 'x')},
                                                      {"TooLong", std::string(130, 'x')},
                                                      {"Number", 7},
                                                      {"Expand", {{"type", "REG_EXPAND_SZ"}, {"data", "%x%"}}}};
    });
    // A key given without a root is looked up under HKLM, because the description names HKLM and
    // the explicit HKEY_LOCAL_MACHINE form finds the same key.
    CRegistryKey key(WIDE("SOFTWARE\\Vela\\Test"));
    key.SetAccessMask(KEY_READ);
    EXPECT_EQ(key.Exists(), 1);
    CStr text;
    EXPECT_EQ(key.ReadString(WIDE("Fits"), &text), 1);
    EXPECT_EQ(text.size(), 129u);
    // The text that is too long, the expandable text and the number each give 0 from ReadString.
    EXPECT_EQ(key.ReadString(WIDE("TooLong"), &text), 0);
    EXPECT_EQ(key.ReadString(WIDE("Expand"), &text), 0);
    EXPECT_EQ(key.ReadString(WIDE("Number"), &text), 0);
    DWORD number = 0;
    EXPECT_EQ(key.ReadDword(WIDE("Number"), &number), 1);
    EXPECT_EQ(number, 7u);
    // ReadDword likewise refuses a text value.
    EXPECT_EQ(key.ReadDword(WIDE("Fits"), &number), 0);
    EXPECT_EQ(CRegistryKey(WIDE("SOFTWARE\\Vela\\Missing")).Exists(), 0);
    EXPECT_EQ(CRegistryKey(WIDE("")).Exists(), 0);
    // In the two-text form the first text names a remote machine; an unreachable name gives a key
    // that does not exist.
    EXPECT_EQ(CRegistryKey(WIDE("\\\\ELSEWHERE"), WIDE("SOFTWARE\\Vela\\Test")).Exists(), 0);
    EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Vela\\Test")).Exists(), 1);
}

TEST_F(SystemQueries, ServiceStates)
{
    UseMachine([](nlohmann::json& m) {
        // All four services are in the service list, but only three have a Services registry key.
        // "gone" has only a LEGACY_GONE enum key, and its StatusFlags value is what makes the
        // "gone" row expect deleting = 1.
        m["services"] = {{{"name", "running"}}, {{"name", "off"}}, {{"name", "deleting"}}, {{"name", "nokey"}}};
        const std::string services = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\";
        m["registry"][services + "running"] = {{"Start", 3}};
        m["registry"][services + "off"] = {{"Start", 4}};
        m["registry"][services + "deleting"] = {{"Start", 3}, {"DeleteFlag", 1}};
        m["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_GONE\\0000"] = {{"StatusFlags", 0x40008}};
        m["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\VIRTUAL\\0000"] = {{"x", 1}};
    });
    // Each row gives the expected ServiceExists, IsServiceDisabled and IsServiceMarkedForDeletion
    // results. "RUNNING" shows names match without regard to case, "nokey" shows a listed service
    // without a registry key counts as absent, Start 4 reads as disabled and Start 3 does not, and
    // DeleteFlag 1 marks the service for deletion.
    struct Case {
        const char* name;
        int exists, disabled, deleting;
    } const cases[] = {
        {"running", 1, 0, 0}, {"RUNNING", 1, 0, 0}, {"off", 1, 1, 0},   {"deleting", 1, 0, 1},
        {"nokey", 0, 0, 0},   {"gone", 0, 0, 1},    {"missing", 0, 0, 0}, {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServiceInfo info(Wide(c.name).c_str());
        EXPECT_EQ(info.ServiceExists(), c.exists);
        EXPECT_EQ(info.IsServiceDisabled(), c.disabled);
        EXPECT_EQ(info.IsServiceMarkedForDeletion(), c.deleting);
    }
    EXPECT_EQ(CServiceInfo::LegacyEnumKeyExists(WIDE("gone")), 1);
    // Enum key names match without regard to case; "gone" has no Root key of its own, only the
    // LEGACY_ one.
    EXPECT_EQ(CServiceInfo::RootEnumKeyExists(WIDE("virtual")), 1);
    EXPECT_EQ(CServiceInfo::RootEnumKeyExists(WIDE("gone")), 0);
    CServiceManager remote(WIDE("\\\\ELSEWHERE"));
    EXPECT_EQ(remote.Open(), 0);
    // A remote service manager does not open, and the stored error code is
    // RPC_S_SERVER_UNAVAILABLE.
    EXPECT_EQ(remote.GetLastErrorCode(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(SystemQueries, ComputerModel)
{
    // The trailing tab, spaces and line break show that IsComputerModel drops trailing white space
    // and ignores case, while inner spacing must match and the whole text is needed.
    UseMachine([](nlohmann::json& m) { m["computer_system"] = {{"Model", "Vela Rack Server\t \r\n"}, {"Slots", 4}}; });
    CWmiQuery query;
    EXPECT_EQ(query.GetErrorCode(), 0u);
    EXPECT_EQ(query.IsComputerModel(WIDE("vela rack SERVER")), 1);
    EXPECT_EQ(query.IsComputerModel(WIDE("Vela Rack Server  ")), 1);
    EXPECT_EQ(query.IsComputerModel(WIDE("Vela  Rack Server")), 0);
    EXPECT_EQ(query.IsComputerModel(WIDE("Vela Rack")), 0);
    INT32 slots = 0;
    ASSERT_EQ(query.Query(WIDE("Win32_ComputerSystem")), 1);
    EXPECT_EQ(query.ReadProperty(WIDE("Slots"), &slots, sizeof(slots)), 1);
    EXPECT_EQ(slots, 4);
    EXPECT_EQ(query.ReadProperty(WIDE("NoSuchProperty"), &slots, sizeof(slots)), 0);
    EXPECT_EQ(query.ReadProperty(WIDE("Slots"), &slots, sizeof(slots)), 0); // the enumerator is gone
    EXPECT_EQ(query.Query(WIDE("Win32_NoSuchClass")), 0);
    // A failed Connect replaces the error code and text of the object; after the constructor's
    // connection the code was 0.
    EXPECT_EQ(query.Connect(WIDE("ROOT\\OTHER")), 0);
    EXPECT_EQ(query.GetErrorCode(), 11u);
    EXPECT_EQ(Narrow(query.GetErrorText()), "An error occurred initializing the COM environment.");

    // Several objects: the last one's value remains; a long text is cut.
    UseMachine([](nlohmann::json& m) {
        m["computer_system"] = {{{"Model", "first"}}, {{"Model", std::string(300, 'm')}}};
    });
    CWmiQuery several;
    ASSERT_EQ(several.Connect(WIDE("root\\cimv2")), 1);
    ASSERT_EQ(several.Query(WIDE("Win32_ComputerSystem")), 1);
    WCHAR model[8];
    // sizeof gives bytes: 16 bytes hold eight WCHARs, so seven characters of the 300 fit, plus the
    // terminator.
    EXPECT_EQ(several.ReadProperty(WIDE("Model"), model, sizeof(model)), 1);
    EXPECT_EQ(Narrow(model), "mmmmmmm");
}

} // namespace
