/*
 * Exercises the simulated Windows query APIs against one machine description built by Machine():
 * file version resources, OS version and library exports, the service manager, locked files with
 * delayed moves, disk volumes, recorded shell requests and a WMI query. Every test opens a
 * ScopedSandbox with that description, so the answers come from the JSON and not from the host.
 * Paths are given in mixed case and with a drive letter, while the sandbox writes files by
 * relative path, so both forms must resolve to the same files. Each failure is checked through
 * GetLastError or the call's own return code right after the call.
 */
#include "fixtures/scopedSandbox.h"
#include "platform/windows.h"
#include "sim/locked_files.h"
#include "sim/reboot_operations.h"
#include "sim/shell_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using vela_test::ScopedSandbox;

// Starts from the default description and sets only the sections these tests read; every other
// section keeps its default value.
nlohmann::json Machine()
{
    nlohmann::json machine = sim::Machine::DefaultDescription();
    // Only a.sys carries version data, so plain.sys has no version resource even though it is
    // written with the same bytes.
    machine["files"] = {{{"path", "C:\\drv\\a.sys"}, {"version", "1.2.3.4"}, {"company_name", "Vela"}}};
    // GetProductInfo reports product_info, second_release drives SM_SERVERR2, and each name in
    // missing_exports makes GetProcAddress on kernel32 return null.
    machine["os_version"] = {{"product_info", 12}, {"second_release", true}, {"missing_exports", {"GetNativeSystemInfo"}}};
    machine["services"] = {{{"name", "VelaPqi"}}};
    // Copying onto this path, deleting it and moving it fail with a sharing violation.
    machine["locked_files"] = {"C:\\drv\\locked.sys"};
    // The volume test expects these byte counts back unchanged for a path on C:.
    machine["volumes"] = {{"C:", {{"free_bytes", 1234}, {"total_bytes", 5678}}}};
    // The WMI test reads this property back through a Win32_ComputerSystem query.
    machine["computer_system"] = {{"Model", "Kaldro48"}};
    return machine;
}

TEST(WinVersionResource, BlockWalkStaysInsideTheLengthsItReads)
{
    ScopedSandbox sandbox(Machine());
    // The version resource comes from the description and not from these bytes: both files hold
    // the same two bytes, yet only a.sys has one.
    sandbox.WriteFile("drv/a.sys", "MZ");
    sandbox.WriteFile("drv/plain.sys", "MZ");
    // The upper-case path still finds the file written as drv/a.sys, so path lookups ignore case.
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\DRV\\A.SYS", nullptr);
    // The block must be larger than the fixed record because it also holds the headers and the
    // string tables.
    ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\drv\\a.sys", 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    // The root query yields the fixed record, and its length is exactly the record's size.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, value, sizeof(fixed));
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    // String values are reached as StringFileInfo, then the language and code page block, then the
    // value name.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Vela");
    // The length counts characters including the terminator, so a four-character company name
    // gives 5.
    EXPECT_EQ(length, 5u);
    // A name the block does not carry fails instead of returning an empty string.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\InternalName", &value, &length));
    // The same name under a different language block is not found.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704B0\\CompanyName", &value, &length));
    // A block cut before its fixed part ends says so, and the walk stops there.
    std::vector<BYTE> cut(60, 0xEE);
    // The call succeeds with a 60-byte buffer smaller than the reported size; the 0xEE fill means
    // no byte left unwritten can read as zero.
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\drv\\a.sys", 0, static_cast<DWORD>(cut.size()), cut.data()));
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\", &value, &length));
    // A string path fails too, because the walk cannot reach StringFileInfo past the cut.
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    // Files without a resource, and missing files.
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\drv\\plain.sys", nullptr), 0u);
    // A file that exists but has no resource fails with ERROR_RESOURCE_TYPE_NOT_FOUND, which is
    // distinct from the ERROR_FILE_NOT_FOUND given for a path that does not exist.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\drv\\missing.sys", nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(WinOsVersion, LibrariesExportsAndEdition)
{
    ScopedSandbox sandbox(Machine());
    // kernel32 loads from a full path written in upper case.
    HMODULE kernel = LoadLibraryW(u"C:\\Windows\\system32\\KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    // A library the sandbox does not provide fails with ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibraryW(u"other.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    const FARPROC product = GetProcAddress(kernel, "GetProductInfo");
    ASSERT_NE(product, nullptr);
    DWORD type = 0;
    // The reported type comes from product_info in the description.
    EXPECT_TRUE(reinterpret_cast<PGET_PRODUCT_INFO>(product)(6, 3, 0, 0, &type));
    EXPECT_EQ(type, static_cast<DWORD>(PRODUCT_DATACENTER_SERVER_CORE));
    // This export is listed in missing_exports, so it resolves to null.
    EXPECT_EQ(GetProcAddress(kernel, "GetNativeSystemInfo"), nullptr);
    // This function is looked up in ntdll, not in kernel32.
    EXPECT_EQ(GetProcAddress(kernel, "RtlGetNtVersionNumbers"), nullptr);
    HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    DWORD major = 0, minor = 0, build = 0;
    reinterpret_cast<PRTL_GET_NT_VERSION_NUMBERS>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"))(&major, &minor, &build);
    EXPECT_EQ(major, 10u);
    // The expected build has its top four bits set above the build number 17763, so a caller must
    // mask with 0x0FFFFFFF to read the plain number.
    EXPECT_EQ(build, 0xF0000000u | 17763u);
    // second_release is true, so SM_SERVERR2 reports 1.
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
    // Each loaded module is freed once, and both frees succeed.
    EXPECT_TRUE(FreeLibrary(kernel));
    EXPECT_TRUE(FreeLibrary(ntdll));
}

TEST(WinServices, ManagerAndServices)
{
    ScopedSandbox sandbox(Machine());
    // SC_MANAGER_CONNECT on the manager is enough to open a service for status queries.
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    // Service names match without regard to case, so the lower-case name finds the configured
    // entry.
    SC_HANDLE service = OpenServiceW(manager, u"velapqi", SERVICE_QUERY_STATUS);
    EXPECT_NE(service, nullptr);
    // An unknown name returns null and sets ERROR_SERVICE_DOES_NOT_EXIST.
    EXPECT_EQ(OpenServiceW(manager, u"missing", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_TRUE(CloseServiceHandle(manager));
    // The sandbox's own host name, written with a leading double backslash, opens the manager just
    // as the local one does; other machine names fail.
    SC_HANDLE named = OpenSCManagerW(u"\\\\vela-srv01", nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(named, nullptr);
    CloseServiceHandle(named);
    EXPECT_EQ(OpenSCManagerW(u"\\\\OTHER", nullptr, SC_MANAGER_CONNECT), nullptr);
}

TEST(WinFileLocks, LockedFilesMovesAtRebootAndVolumes)
{
    ScopedSandbox sandbox(Machine());
    sandbox.WriteFile("drv/locked.sys", "old");
    sandbox.WriteFile("drv/new.sys", "new");
    // Copying onto the locked file fails with ERROR_SHARING_VIOLATION.
    EXPECT_FALSE(CopyFileW(u"C:\\drv\\new.sys", u"C:\\drv\\locked.sys", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Lock matching ignores case, so the upper-case name is still locked.
    EXPECT_FALSE(DeleteFileW(u"C:\\drv\\LOCKED.SYS"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(u"C:\\drv\\locked.sys", u"C:\\drv\\other.sys"));
    // None of the failed calls changed the locked file's contents.
    EXPECT_EQ(sandbox.ReadFile("drv/locked.sys"), "old");
    // A delayed move is only recorded: it succeeds even though the target is locked, and the file
    // keeps its old contents.
    EXPECT_TRUE(MoveFileExW(u"C:\\drv\\new.sys", u"C:\\drv\\locked.sys",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT));
    // A null target records a delete at reboot and is stored as an empty target; the source does
    // not need to exist.
    EXPECT_TRUE(MoveFileExW(u"C:\\drv\\gone.sys", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // The records come back in the order of the calls.
    const auto pending = sim::reboot_operations::Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].from, "C:\\drv\\new.sys");
    EXPECT_EQ(pending[0].to, "C:\\drv\\locked.sys");
    EXPECT_EQ(pending[1].to, "");
    EXPECT_EQ(sandbox.ReadFile("drv/locked.sys"), "old");
    sandbox.WriteFile("drv/x.sys", "x");
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS; with
    // the flag, the move overwrites it.
    EXPECT_FALSE(MoveFileW(u"C:\\drv\\x.sys", u"C:\\drv\\new.sys"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(u"C:\\drv\\x.sys", u"C:\\drv\\new.sys", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(sandbox.ReadFile("drv/new.sys"), "x");
    ULARGE_INTEGER available{}, total{};
    // A directory path resolves to its volume's sizes: available takes free_bytes and total takes
    // total_bytes.
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\drv", &available, &total, nullptr));
    EXPECT_EQ(available.QuadPart, 1234u);
    EXPECT_EQ(total.QuadPart, 5678u);
}

TEST(WinShell, RequestsAreRecordedNotRun)
{
    ScopedSandbox sandbox(Machine());
    sandbox.WriteFile("pkg/setup.cmd", "x");
    // A return value above 32 means success; the relative file name is found in the given folder,
    // where setup.cmd was written.
    EXPECT_GT(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"setup.cmd", nullptr, u"C:\\pkg", SW_HIDE)),
              32u);
    // A file that does not exist gives SE_ERR_FNF.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"C:\\pkg\\none.cmd", nullptr, nullptr, 0)),
              static_cast<ULONG_PTR>(SE_ERR_FNF));
    // A folder that does not exist gives SE_ERR_PNF, even though a file of that name exists
    // elsewhere.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"setup.cmd", nullptr, u"C:\\nowhere", 0)),
              static_cast<ULONG_PTR>(SE_ERR_PNF));
    // Every call is recorded, failures included, which makes three requests.
    const auto requests = sim::shell::Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The file and the folder are stored as passed, not joined into one path.
    EXPECT_EQ(requests[0].file, "setup.cmd");
    EXPECT_EQ(requests[0].folder, "C:\\pkg");
    EXPECT_EQ(requests[0].show, SW_HIDE);
}

TEST(WinWmi, LocatorConnectionAndQuery)
{
    ScopedSandbox sandbox(Machine());
    void* object = nullptr;
    // Before CoInitializeEx the locator cannot be created, and the call returns
    // CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object), S_OK);
    auto* locator = static_cast<IWbemLocator*>(object);
    IWbemServices* services = nullptr;
    BSTR resource = SysAllocString(u"ROOT\\CIMV2");
    // Only the namespace is given; the user, password and other arguments may be null.
    ASSERT_EQ(locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    BSTR language = SysAllocString(u"WQL");
    // Keywords and class names in the query ignore case.
    BSTR query = SysAllocString(u"select * from win32_computersystem");
    IEnumWbemClassObject* objects = nullptr;
    ASSERT_EQ(services->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &objects), S_OK);
    IWbemClassObject* first = nullptr;
    ULONG returned = 0;
    // Asking for one object with WBEM_INFINITE returns the single computer-system object.
    EXPECT_EQ(objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, &first, &returned), WBEM_S_NO_ERROR);
    ASSERT_EQ(returned, 1u);
    VARIANT value;
    VariantInit(&value);
    // Property names ignore case as well, so MODEL reads the Model value.
    EXPECT_EQ(first->Get(u"MODEL", 0, &value, nullptr, nullptr), WBEM_S_NO_ERROR);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"Kaldro48");
    VariantClear(&value);
    first->Release();
    // After the only object has been read, Next returns WBEM_S_FALSE and reports zero objects.
    EXPECT_EQ(objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, &first, &returned), WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    SysFreeString(query);
    query = SysAllocString(u"SELECT Model FROM Win32_ComputerSystem");
    IEnumWbemClassObject* none = nullptr;
    // Naming a property in place of * is refused with WBEM_E_INVALID_QUERY.
    EXPECT_EQ(services->ExecQuery(language, query, 0, nullptr, &none), WBEM_E_INVALID_QUERY);
    // The COM objects are released before the strings are freed and before CoUninitialize.
    objects->Release();
    services->Release();
    locator->Release();
    SysFreeString(query);
    SysFreeString(language);
    SysFreeString(resource);
    CoUninitialize();
}

} // namespace
