/*
 * Exercises the simulated device-information sets and the INF text parser. The DeviceSets fixture
 * installs a machine with four devices: a present SCSI adapter with a driver that is not inbox, a
 * present hdc device with an inbox driver, an absent adapter, and an ACPI device with neither
 * service nor driver. The tests build sets from that machine, enumerate them, read registry
 * properties and walk driver lists. They index the enumerated records on the rule that a set keeps
 * the order of the description. The InfText tests parse text directly through
 * platform::inf::Document and cover comments, quoting, string substitution, merged sections,
 * continuations, a UTF-16 byte-order mark and a broken section header.
 */
#include "platform/inf_text.h"
#include "platform/windows.h"
#include "sim/machine.h"
#include "sim/pnp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// Converts a null-terminated wide string to UTF-8 for comparison with literals.
std::string Narrow(const WCHAR* text)
{
    return platform::text::ToUtf8(text);
}

// Splits a REG_MULTI_SZ buffer into strings; size is in bytes, so the buffer holds size/2 wide
// characters, and the split stops at an empty string or when that count runs out. For example,
// "A\0B\0\0" is 10 bytes, a count of 5, and gives {"A","B"}.
std::vector<std::string> MultiSz(const BYTE* bytes, DWORD size)
{
    std::vector<std::string> out;
    const auto* text = reinterpret_cast<const WCHAR*>(bytes);
    const size_t count = size / 2;
    size_t i = 0;
    while (i < count && text[i] != 0) {
        out.push_back(Narrow(text + i));
        while (i < count && text[i] != 0) ++i;
        // Steps over the terminator of the string just read, so the outer test sees the next
        // string or the final empty one.
        ++i;
    }
    return out;
}

class DeviceSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The absent adapter is marked present false; the ACPI device has no service, driver,
        // location or UI number.
        sim::Machine::Use(nlohmann::json::parse(R"({
          "pnp": {"devices": [
            {"instance_id": "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01\\4&1&0&0010",
             "class": "SCSIAdapter", "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
             "description": "Vela Array Tarvik 72 Controller", "service": "VelaPqi",
             "hardware_ids": ["PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01", "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"],
             "compatible_ids": ["PCI\\VEN_9005&DEV_028F", "PCI\\CC_0107"],
             "location": "PCI bus 94, device 0, function 0", "ui_number": 3,
             "driver": {"inf": "oem7.inf", "section": "VelaPqi_Inst", "version": "106.2.0.1004", "date": "03/18/2025",
                        "provider": "Vela", "description": "Vela Array Tarvik 72 Controller", "rank": 4096}},
            {"instance_id": "PCI\\VEN_8086&DEV_A182&SUBSYS_07161E5A&REV_09\\3&1&0&B8",
             "class": "hdc", "class_guid": "{4d36e96a-e325-11ce-bfc1-08002be10318}",
             "hardware_ids": ["PCI\\VEN_8086&DEV_A182&SUBSYS_07161E5A&REV_09"], "service": "storahci",
             "driver": {"inf": "mshdc.inf", "version": "10.0.17763.1", "inbox": true}},
            {"instance_id": "PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A&REV_05\\4&2&0&0008",
             "class": "SCSIAdapter", "class_guid": "{4d36e97b-e325-11ce-bfc1-08002be10318}",
             "hardware_ids": ["PCI\\VEN_1000&DEV_0087&SUBSYS_30201E5A&REV_05"], "present": false},
            {"instance_id": "ACPI\\PNP0A08\\0", "class": "System",
             "class_guid": "{4d36e97d-e325-11ce-bfc1-08002be10318}", "hardware_ids": ["ACPI\\PNP0A08"]}
          ]}
        })"));
    }
    // Restores the default machine so this device list does not reach other tests.
    void TearDown() override { sim::Machine::UseDefault(); }

    // Enumerates by index until SetupDiEnumDeviceInfo fails, which must be with
    // ERROR_NO_MORE_ITEMS; cbSize is set once and the same record is reused for every call.
    static std::vector<SP_DEVINFO_DATA> Enumerate(HDEVINFO set)
    {
        std::vector<SP_DEVINFO_DATA> out;
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            out.push_back(data);
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
        return out;
    }
};

TEST_F(DeviceSets, PresentDevicesOfAllClasses)
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    const auto devices = Enumerate(set);
    ASSERT_EQ(devices.size(), 3u); // the absent HBA is left out
    // Devices come in the order of the description, so index 0 is the adapter with a driver and
    // index 2, the last present device, is the ACPI device.
    SP_DEVINFO_DATA first = devices[0];
    BYTE buffer[2048];
    DWORD type = 0;
    DWORD required = 0;
    // A null buffer of size 0 fails with ERROR_INSUFFICIENT_BUFFER and sets required to the number
    // of bytes needed.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_HARDWAREID, &type, nullptr, 0, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_HARDWAREID, &type, buffer, sizeof(buffer), &required));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // required is the number of bytes written, so MultiSz reads exactly the two ids.
    EXPECT_EQ(MultiSz(buffer, required),
              (std::vector<std::string>{"PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01",
                                        "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A"}));
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_LOCATION_INFORMATION, &type, buffer, sizeof(buffer),
                                                  &required));
    EXPECT_EQ(Narrow(reinterpret_cast<WCHAR*>(buffer)), "PCI bus 94, device 0, function 0");
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &first, SPDRP_UI_NUMBER, &type, buffer, sizeof(buffer), &required));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // REG_DWORD is stored low byte first, so byte 0 holds the UI number 3.
    EXPECT_EQ(buffer[0], 3);
    SP_DEVINFO_DATA last = devices[2];
    // The ACPI device has no service, so the property is absent and the call fails with
    // ERROR_INVALID_DATA.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &last, SPDRP_SERVICE, &type, buffer, sizeof(buffer), &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    WCHAR id[200];
    // The instance id comes back exactly as the description gives it.
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &last, id, 200, nullptr));
    EXPECT_EQ(Narrow(id), "ACPI\\PNP0A08\\0");
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(DeviceSets, FiltersByClassAndEnumerator)
{
    // The SCSIAdapter class GUID from the description, written as a GUID literal.
    GUID scsi{0x4d36e97b, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = SetupDiGetClassDevsW(&scsi, nullptr, nullptr, 0);
    EXPECT_EQ(Enumerate(set).size(), 2u); // absent devices count without DIGCF_PRESENT
    SetupDiDestroyDeviceInfoList(set);
    // Filtering by the PCI enumerator with DIGCF_PRESENT keeps the two present PCI devices and
    // drops the absent adapter and the ACPI device.
    set = SetupDiGetClassDevsW(nullptr, WIDE("PCI"), nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    EXPECT_EQ(Enumerate(set).size(), 2u);
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceSets, InstalledDriverThroughTheCompatibleList)
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    auto devices = Enumerate(set);
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof(params);
    // The parameters are read, changed and written back so that every other field keeps its value.
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &devices[0], &params));
    // With DI_FLAGSEX_INSTALLEDDRIVER set, the compatible list holds just the installed driver, so
    // index 1 below fails.
    params.FlagsEx |= DI_FLAGSEX_INSTALLEDDRIVER;
    ASSERT_TRUE(SetupDiSetDeviceInstallParamsW(set, &devices[0], &params));
    ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &devices[0], SPDIT_COMPATDRIVER));
    SP_DRVINFO_DATA_V2_W driver{};
    driver.cbSize = sizeof(driver);
    ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &devices[0], SPDIT_COMPATDRIVER, 0, &driver));
    EXPECT_EQ(Narrow(driver.ProviderName), "Vela");
    // DriverVersion packs the four parts of 106.2.0.1004 into 16-bit slices with the major part on
    // top: 106<<48 | 2<<32 | 0<<16 | 1004.
    EXPECT_EQ(driver.DriverVersion, (106ull << 48) | (2ull << 32) | (0ull << 16) | 1004ull);
    EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &devices[0], SPDIT_COMPATDRIVER, 1, &driver));

    SP_DRVINSTALL_PARAMS install{};
    install.cbSize = sizeof(install);
    ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &devices[0], &driver, &install));
    EXPECT_EQ(install.Flags & DNF_INBOX_DRIVER, 0u);
    // Rank is the rank the description gives for the driver.
    EXPECT_EQ(install.Rank, 4096u);

    // A fixed-size detail record: the call reports the trailing id list as
    // not fitting but fills the fixed part.
    SP_DRVINFO_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof(detail);
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDriverInfoDetailW(set, &devices[0], &driver, &detail, sizeof(detail), &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // required exceeds the structure because the hardware id list follows it.
    EXPECT_GT(required, sizeof(detail));
    // The INF name is given as a full path under C:\Windows\INF.
    EXPECT_EQ(Narrow(detail.InfFileName), "C:\\Windows\\INF\\oem7.inf");
    EXPECT_EQ(Narrow(detail.SectionName), "VelaPqi_Inst");
    std::vector<BYTE> big(required);
    auto* full = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_W>(big.data());
    // cbSize stays the structure's size even in the larger buffer; the buffer's size goes in the
    // separate argument.
    full->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_W);
    ASSERT_TRUE(SetupDiGetDriverInfoDetailW(set, &devices[0], &driver, full, required, &required));
    // HardwareID holds the device's first hardware id.
    EXPECT_EQ(Narrow(full->HardwareID), "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A&REV_01");
    EXPECT_TRUE(SetupDiDestroyDriverInfoList(set, &devices[0], SPDIT_COMPATDRIVER));

    // The inbox driver of the second device carries the inbox flag.
    ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &devices[1], SPDIT_COMPATDRIVER));
    ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &devices[1], SPDIT_COMPATDRIVER, 0, &driver));
    ASSERT_TRUE(SetupDiGetDriverInstallParamsW(set, &devices[1], &driver, &install));
    EXPECT_EQ(install.Flags & DNF_INBOX_DRIVER, static_cast<DWORD>(DNF_INBOX_DRIVER));
    // No driver on the third device: the list is empty.
    ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &devices[2], SPDIT_COMPATDRIVER));
    EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &devices[2], SPDIT_COMPATDRIVER, 0, &driver));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceSets, RefusesWrongRecordSizes)
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    // 12 is not the size of SP_DEVINFO_DATA, so the call fails with ERROR_INVALID_USER_BUFFER.
    data.cbSize = 12;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    SetupDiDestroyDeviceInfoList(set);
}

TEST(DefaultMachine, HasSeveralPciDevicesWithDrivers)
{
    // Reads the default machine's devices directly from the simulation and not through SetupAPI.
    sim::Machine::UseDefault();
    const auto devices = sim::pnp::Devices();
    int pci = 0;
    for (const auto& d : devices) {
        // rfind that starts at position 0 can match only at the front, so this tests for the
        // "PCI\" prefix.
        if (d.instanceId.rfind("PCI\\", 0) == 0) {
            ++pci;
            EXPECT_FALSE(d.hardwareIds.empty()) << d.instanceId;
            EXPECT_TRUE(d.driver.has_value()) << d.instanceId;
        }
    }
    // At least five PCI devices are expected, each with hardware ids and a driver.
    EXPECT_GE(pci, 5);
}

TEST(InfText, SectionsFieldsStringsAndContinuations)
{
    const std::string text =
        "; comment line\r\n"
        "[Version]\r\n"
        "Signature = \"$Windows NT$\"\r\n"
        "Provider  = %Maker%\r\n"
        "CatalogFile = velapqi.cat ; trailing comment\r\n"
        "DriverVer = 03/18/2025,106.2.0.1004\r\n"
        "[Install.NT]\r\n"
        "CopyFiles = Driver.Copy, @extra.dll\r\n"
        "CopyFiles = \\\r\n"
        "    Other.Copy\r\n"
        "[driver.copy]\r\n"
        "VelaPqi.sys,,,0x4000\r\n"
        "\"quoted, name.dll\"\r\n"
        "[Install.nt]\r\n"
        "AddReg = x\r\n"
        "[Strings]\r\n"
        "Maker = \"Vela Systems\"\r\n";
    platform::inf::Document doc;
    // Parse takes raw bytes; this text has no byte-order mark.
    ASSERT_TRUE(doc.Parse(std::vector<uint8_t>(text.begin(), text.end())));
    // Section and key names ignore case, quotes are stripped, and the spaces around = are trimmed.
    EXPECT_EQ(Narrow(doc.Value(u"version", u"signature").c_str()), "$Windows NT$");
    // %Maker% is replaced by the [Strings] value with its quotes removed.
    EXPECT_EQ(Narrow(doc.Value(u"Version", u"Provider").c_str()), "Vela Systems");
    // The trailing ; comment and the space before it are dropped.
    EXPECT_EQ(Narrow(doc.Value(u"Version", u"CatalogFile").c_str()), "velapqi.cat");
    // Index 2 selects the part after the comma, which is the version.
    EXPECT_EQ(Narrow(doc.Value(u"Version", u"DriverVer", 2).c_str()), "106.2.0.1004");
    const auto* install = doc.Find(u"INSTALL.NT");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(install->lines.size(), 3u); // both sections of that name merged
    EXPECT_EQ(install->lines[0].fields, (std::vector<Text>{u"Driver.Copy", u"@extra.dll"}));
    // A trailing backslash joins the next line, so the continued CopyFiles line holds Other.Copy
    // alone.
    EXPECT_EQ(install->lines[1].fields, (std::vector<Text>{u"Other.Copy"}));
    // Find matches [driver.copy] under a name written in different case.
    const auto* copy = doc.Find(u"Driver.Copy");
    ASSERT_NE(copy, nullptr);
    // Empty fields between commas are kept as empty strings.
    EXPECT_EQ(copy->lines[0].fields, (std::vector<Text>{u"VelaPqi.sys", u"", u"", u"0x4000"}));
    // A line without = has no key.
    EXPECT_FALSE(copy->lines[0].hasKey);
    // The quotes keep the comma inside one field.
    EXPECT_EQ(copy->lines[1].fields, (std::vector<Text>{u"quoted, name.dll"}));
    EXPECT_EQ(copy->lines[1].key, u"quoted, name.dll"); // a lone value is also the key
}

TEST(InfText, Utf16AndBrokenHeaders)
{
    const std::u16string text = u"[Version]\r\nSignature=$Chicago$\r\n";
    // FF FE is the UTF-16 little-endian byte-order mark, and each code unit then follows low byte
    // first.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    platform::inf::Document doc;
    ASSERT_TRUE(doc.Parse(bytes));
    EXPECT_EQ(Narrow(doc.Value(u"Version", u"Signature").c_str()), "$Chicago$");
    const std::string broken = "[Version]\nA=1\n[Unclosed\n";
    unsigned line = 0;
    // Parse fails and reports the 1-based line of the broken header; the same document is reused
    // after its earlier successful parse.
    EXPECT_FALSE(doc.Parse(std::vector<uint8_t>(broken.begin(), broken.end()), &line));
    EXPECT_EQ(line, 3u);
}

} // namespace
