/*
 * Exercises the simulated SetupAPI INF handling on one driver INF that the fixture writes to
 * C:\drv before each test and removes afterwards. The tests cover line and field lookup, INF style
 * checks, private-profile reads of the same file, driver updates for PnP devices, and copies that
 * file attributes allow or block. The fixture resets to the default machine both before and after
 * each test, so every test starts with the same devices and a fresh log of driver updates.
 */
#include "platform/windows.h"
#include "sim/machine.h"
#include "sim/pnp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts a null-terminated wide string to UTF-8 so results compare with plain string literals.
std::string Narrow(const WCHAR* text)
{
    return platform::text::ToUtf8(text);
}

// Writes through the simulated file API so that the INF calls read the same file; CREATE_ALWAYS
// truncates any older file, and a failed ASSERT here ends only this helper, not the calling test.
void WriteText(LPCWSTR path, const std::string& text)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(file);
}

// The one model line gets its description and its provider through %Desc% and %Maker% in
// [Strings]; the second field of DriverVer is the version the update test expects.
const char* const kInf =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Class=SCSIAdapter\r\n"
    "Provider=%Maker%\r\n"
    "CatalogFile=velapqi.cat\r\n"
    "DriverVer=04/01/2026,106.4.0.1010\r\n"
    "[Manufacturer]\r\n"
    "%Maker%=Models,NTamd64\r\n"
    "[Models.NTamd64]\r\n"
    "%Desc%=VelaPqi_Inst, PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A\r\n"
    "[VelaPqi_Inst]\r\n"
    "CopyFiles=VelaPqi.Copy\r\n"
    "[VelaPqi.Copy]\r\n"
    "VelaPqi.sys\r\n"
    "[Strings]\r\n"
    "Maker=\"Vela\"\r\n"
    "Desc=\"Vela Array Controller\"\r\n";

class InfFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting from the default machine gives each test the same devices and an empty update
        // log.
        sim::Machine::UseDefault();
        // The result is ignored, so an existing directory does no harm.
        CreateDirectoryW(WIDE("C:\\drv"), nullptr);
        WriteText(WIDE("C:\\drv\\velapqi.inf"), kInf);
    }
    void TearDown() override
    {
        // The INF is removed first so that the directory is empty when it is removed.
        DeleteFileW(WIDE("C:\\drv\\velapqi.inf"));
        RemoveDirectoryW(WIDE("C:\\drv"));
        // Resetting again keeps the driver change made by the update test from reaching later
        // tests.
        sim::Machine::UseDefault();
    }
};

TEST_F(InfFiles, LinesAndFields)
{
    UINT errorLine = 0;
    // INF_STYLE_WIN4 accepts the "$Windows NT$" signature.
    HINF inf = SetupOpenInfFileW(WIDE("C:\\drv\\velapqi.inf"), nullptr, INF_STYLE_WIN4, &errorLine);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    INFCONTEXT context{};
    // Section and key names match without case, so catalogfile finds CatalogFile.
    ASSERT_TRUE(SetupFindFirstLineW(inf, WIDE("Version"), WIDE("catalogfile"), &context));
    WCHAR field[260];
    DWORD required = 0;
    ASSERT_TRUE(SetupGetStringFieldW(&context, 1, field, 260, &required));
    EXPECT_EQ(Narrow(field), "velapqi.cat");
    // required counts the terminator: 11 characters plus one gives 12.
    EXPECT_EQ(required, 12u);
    // A buffer of 5 characters is too small, so the call fails with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(SetupGetStringFieldW(&context, 1, field, 5, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A decorated key is not matched to the plain key.
    EXPECT_FALSE(SetupFindFirstLineW(inf, WIDE("Version"), WIDE("CatalogFile.ntamd64"), &context));
    EXPECT_EQ(SetupGetLineCountW(inf, WIDE("VelaPqi.Copy")), 1);
    // A section that does not exist reports -1, not 0.
    EXPECT_EQ(SetupGetLineCountW(inf, WIDE("Missing")), -1);
    ASSERT_TRUE(SetupGetLineByIndexW(inf, WIDE("Models.NTamd64"), 0, &context));
    // The count excludes the key: the install section and the hardware id make 2.
    EXPECT_EQ(SetupGetFieldCount(&context), 2u);
    // Field 0 is the key, returned with %Desc% replaced from [Strings].
    ASSERT_TRUE(SetupGetStringFieldW(&context, 0, field, 260, nullptr));
    EXPECT_EQ(Narrow(field), "Vela Array Controller");
    SetupCloseInfFile(inf);

    WCHAR names[256];
    // The names come back as a list ended by a double null; Narrow reads only the first name.
    const DWORD n = GetPrivateProfileSectionNamesW(names, 256, WIDE("C:\\drv\\velapqi.inf"));
    EXPECT_GT(n, 0u);
    EXPECT_EQ(Narrow(names), "Version");
    // A file that does not exist yields 0.
    EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 256, WIDE("C:\\drv\\none.inf")), 0u);
    // The count excludes the terminator: the class value has 11 characters.
    EXPECT_EQ(GetPrivateProfileStringW(WIDE("Version"), WIDE("Class"), WIDE(""), names, 256,
                                       WIDE("C:\\drv\\velapqi.inf")),
              11u);
}

TEST_F(InfFiles, StyleAndMissingFiles)
{
    // This signature is refused under INF_STYLE_WIN4 with ERROR_WRONG_INF_STYLE.
    WriteText(WIDE("C:\\drv\\old.inf"), "[Version]\r\nSignature=$Other$\r\n");
    EXPECT_EQ(SetupOpenInfFileW(WIDE("C:\\drv\\old.inf"), nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_WRONG_INF_STYLE);
    DeleteFileW(WIDE("C:\\drv\\old.inf"));
    // A file that does not exist also returns INVALID_HANDLE_VALUE.
    EXPECT_EQ(SetupOpenInfFileW(WIDE("C:\\drv\\missing.inf"), nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(InfFiles, DriverUpdateIsRecordedAndChangesTheDriver)
{
    // reboot starts as TRUE, so the check below shows that the call writes FALSE.
    BOOL reboot = TRUE;
    // The lower-case hardware id still matches the device, so the match ignores case.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, WIDE("pci\\ven_9005&dev_028f&subsys_0a1e1e5a"),
                                                   WIDE("C:\\drv\\velapqi.inf"), INSTALLFLAG_FORCE, &reboot));
    EXPECT_FALSE(reboot);
    const auto updates = sim::pnp::DriverUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].succeeded);
    ASSERT_EQ(updates[0].devices.size(), 1u); // the absent twin is not updated
    const auto device = sim::pnp::FindByInstanceId(updates[0].devices[0]);
    ASSERT_TRUE(device && device->driver);
    // The installed driver takes its version from the second field of DriverVer and its provider
    // from %Maker%; the INF is recorded under an oem name and not under its own.
    EXPECT_EQ(device->driver->version, "106.4.0.1010");
    EXPECT_EQ(device->driver->provider, "Vela");
    EXPECT_EQ(device->driver->inf, "oem8.inf");

    // Without force an update to the same version is not better.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, WIDE("PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"),
                                                    WIDE("C:\\drv\\velapqi.inf"), 0, &reboot));
    // An update that is not better fails with ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // No device with the id; an INF that does not exist.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, WIDE("PCI\\VEN_FFFF&DEV_0001"),
                                                    WIDE("C:\\drv\\velapqi.inf"), INSTALLFLAG_FORCE, &reboot));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, WIDE("PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"),
                                                    WIDE("C:\\MVKSYSTEM\\pnpdrvs\\velapqi.inf"), INSTALLFLAG_FORCE,
                                                    &reboot));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Every call is logged, the three failures included, so four updates are recorded.
    EXPECT_EQ(sim::pnp::DriverUpdates().size(), 4u);
}

TEST_F(InfFiles, CopyAndAttributes)
{
    // With bFailIfExists TRUE the copy works only while the target is absent, so the second
    // attempt fails with ERROR_FILE_EXISTS.
    ASSERT_TRUE(CopyFileW(WIDE("C:\\drv\\velapqi.inf"), WIDE("C:\\drv\\copy.inf"), TRUE));
    EXPECT_FALSE(CopyFileW(WIDE("C:\\drv\\velapqi.inf"), WIDE("C:\\drv\\copy.inf"), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(SetFileAttributesW(WIDE("C:\\drv\\copy.inf"), FILE_ATTRIBUTE_READONLY));
    // A read-only target blocks an overwrite even with bFailIfExists FALSE; clearing the attribute
    // lets the next copy through.
    EXPECT_FALSE(CopyFileW(WIDE("C:\\drv\\velapqi.inf"), WIDE("C:\\drv\\copy.inf"), FALSE));
    ASSERT_TRUE(SetFileAttributesW(WIDE("C:\\drv\\copy.inf"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(CopyFileW(WIDE("C:\\drv\\velapqi.inf"), WIDE("C:\\drv\\copy.inf"), FALSE));
    // A source that does not exist makes the copy fail.
    EXPECT_FALSE(CopyFileW(WIDE("C:\\drv\\absent.sy_"), WIDE("C:\\drv\\x"), FALSE));
    DeleteFileW(WIDE("C:\\drv\\copy.inf"));
}

} // namespace
