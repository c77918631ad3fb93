/*
 * Tests the registry calls against a machine description read from JSON with sim::Machine. The
 * fixture loads a description listing keys and typed values before each test and restores the
 * default machine after it, so no test sees another's keys. Tests open keys without case, list
 * subkeys, read values of each type and size, create keys and values that then appear through
 * sim::registry, and connect only to the local machine. The last test switches machine files
 * directly and puts the default back itself.
 */
#include "platform/windows.h"
#include "sim/machine.h"
#include "sim/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Plain numbers become REG_DWORD, strings REG_SZ and arrays REG_MULTI_SZ, while objects
        // with type and data give other types; HKLM and HKEY_LOCAL_MACHINE prefixes name the same
        // hive.
        sim::Machine::Use(nlohmann::json::parse(R"({
          "name": "registry-test",
          "registry": {
            "HKLM\\SYSTEM\\CurrentControlSet\\Services\\VelaPqi": {
              "Start": 0, "DisplayName": "Vela", "DependOnService": ["PlugPlay", "pci"],
              "ImagePath": {"type": "REG_EXPAND_SZ", "data": "System32\\drivers\\VelaPqi.sys"},
              "Blob": {"type": "REG_BINARY", "data": "01 02 ff"},
              "Big": {"type": "REG_QWORD", "data": 4294967296}
            },
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\storahci": {},
            "HKLM\\HARDWARE\\ACPI\\DSDT\\ZV\\CELL0\\0": {}
          }
        })"));
    }
    void TearDown() override { sim::Machine::UseDefault(); }
};

std::string Narrow(const WCHAR* text)
{
    return platform::text::ToUtf8(text);
}

TEST_F(Registry, OpensListedAndImpliedKeysWithoutCase)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("system\\currentcontrolset\\services\\VELAPQI"), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Parent keys of listed paths exist without being listed, so SYSTEM\CurrentControlSet opens
    // and a subkey opens relative to it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet"), 0, KEY_READ, &key), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, WIDE("Services\\storahci"), 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0,
                            KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\ACPI\\DSDT\\ZV", 0, KEY_ENUMERATE_SUB_KEYS, &key),
              ERROR_SUCCESS);
    char name[260];
    DWORD chars = 260;
    // chars is an in/out buffer length, so it is reset before each enumeration call.
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "CELL0");
    chars = 260;
    // ZV has only the one implied subkey CELL0, so index 1 ends the list.
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(Registry, QueriesValuesByType)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Services\\VelaPqi"), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD value = 99;
    DWORD size = sizeof(value);
    // Value names match without case.
    EXPECT_EQ(RegQueryValueExW(key, WIDE("start"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(size, 4u);

    WCHAR text[64];
    size = 4;
    // Four bytes cannot hold the string, so ERROR_MORE_DATA returns the needed size: five UTF-16
    // units, the terminator included, times two bytes.
    EXPECT_EQ(RegQueryValueExW(key, WIDE("DisplayName"), nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u); // "Vela" and its terminator
    size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, WIDE("ImagePath"), nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(Narrow(text), "System32\\drivers\\VelaPqi.sys");

    size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, WIDE("DependOnService"), nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // "PlugPlay" with its terminator, "pci" with its terminator and a final empty terminator make
    // 14 units, or 28 bytes.
    EXPECT_EQ(size, (8u + 1 + 3 + 1 + 1) * 2);
    // Nine units past the start skips "PlugPlay" and its terminator.
    EXPECT_EQ(Narrow(text + 9), "pci");

    BYTE bytes[8] = {};
    size = sizeof(bytes);
    // The binary data string of hex pairs becomes three bytes, the last 0xFF.
    EXPECT_EQ(RegQueryValueExW(key, WIDE("Blob"), nullptr, &type, bytes, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bytes[2], 0xFF);
    ULONGLONG big = 0;
    size = sizeof(big);
    EXPECT_EQ(RegQueryValueExW(key, WIDE("Big"), nullptr, &type, reinterpret_cast<BYTE*>(&big), &size), ERROR_SUCCESS);
    EXPECT_EQ(big, 4294967296ull);
    // A missing value gives ERROR_FILE_NOT_FOUND even with no data buffer.
    EXPECT_EQ(RegQueryValueExW(key, WIDE("Missing"), nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    char ansi[64];
    size = sizeof(ansi);
    EXPECT_EQ(RegQueryValueExA(key, "DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(ansi), &size), ERROR_SUCCESS);
    EXPECT_STREQ(ansi, "Vela");
    RegCloseKey(key);
}

TEST_F(Registry, WritesStayInTheMachine)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Vela\\Setup"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    // The key did not exist in the description, so the disposition reports a new key.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, WIDE("Done"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    // The path and value name differ in case from those written, so this lookup also matches
    // without case.
    const auto value = sim::registry::GetValue("HKLM\\Software\\Vela\\Setup", "done");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->number, 1u);
}

TEST_F(Registry, ConnectsOnlyToThisMachine)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
    // A null machine name returns the predefined key itself.
    EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegConnectRegistryW(WIDE("\\\\OTHER-HOST"), HKEY_LOCAL_MACHINE, &key), ERROR_BAD_NETPATH);
}

TEST(RegistryMachines, PreInstallationEnvironmentKeyOnlyWhereDescribed)
{
    HKEY key = nullptr;
    // Set explicitly because this test has no fixture to reset the machine.
    sim::Machine::UseDefault();
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/winpe.json");
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    sim::Machine::UseDefault();
}

} // namespace
