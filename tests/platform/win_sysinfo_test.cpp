/*
 * Checks that system information, version records, system folders and Winsock host lookups come
 * from the sandboxed machine. Tests that need particular values build the machine with
 * MachineWithOs and the given OS fields, while the others use the default sandbox. The folder and
 * socket tests also pin the buffer rules: the length returned on success, the size needed when a
 * buffer is short, and the count kept by WSAStartup.
 */
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vela_test::ScopedSandbox;

TEST(SystemInfo, FromTheMachine)
{
    // Only the processor count and architecture are given; page size and processor type are
    // expected at 4096 and PROCESSOR_AMD_X8664.
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"processorCount", 4}, {"processorArchitecture", 9}}));
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(info.dwNumberOfProcessors, 4u);
    // The mask has one bit per processor, so four processors give 0xF.
    EXPECT_EQ(info.dwActiveProcessorMask, 0xFu);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwProcessorType, static_cast<DWORD>(PROCESSOR_AMD_X8664));
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    // The native call returns the same record byte for byte.
    EXPECT_EQ(std::memcmp(&info, &native, sizeof(info)), 0);
}

TEST(SystemInfo, VersionRecords)
{
    ScopedSandbox sandbox(vela_test::MachineWithOs(
        {{"majorVersion", 6}, {"minorVersion", 1}, {"buildNumber", 7601}, {"servicePackMajor", 1},
         {"csdVersion", "Service Pack 1"}, {"productType", 3}}));
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    // The extended record is passed through the basic pointer type, and its size field tells the
    // call which record it is.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ(extended.dwMajorVersion, 6u);
    EXPECT_EQ(extended.dwMinorVersion, 1u);
    EXPECT_EQ(extended.dwBuildNumber, 7601u);
    EXPECT_EQ(extended.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(std::u16string(extended.szCSDVersion), u"Service Pack 1");
    EXPECT_EQ(extended.wServicePackMajor, 1);
    EXPECT_EQ(extended.wProductType, VER_NT_SERVER);

    OSVERSIONINFOW basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    EXPECT_TRUE(GetVersionExW(&basic));
    EXPECT_EQ(basic.dwBuildNumber, 7601u);
    // A size that matches neither record is refused.
    basic.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&basic));
}

TEST(SystemInfo, Folders)
{
    ScopedSandbox sandbox;
    WCHAR wide[MAX_PATH] = {};
    // On success the return value is the length without the terminator: C:\Windows has 10
    // characters.
    EXPECT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(wide), u"C:\\Windows");
    EXPECT_EQ(GetSystemDirectoryW(wide, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(wide), u"C:\\Windows\\system32");
    char narrow[8] = {};
    // For a short buffer the terminator is counted: 19 + 1 = 20.
    EXPECT_EQ(GetSystemDirectoryA(narrow, sizeof(narrow)), 20u); // size needed
    // A null buffer follows the same rule: 10 + 1 = 11.
    EXPECT_EQ(GetWindowsDirectoryA(nullptr, 0), 11u);
}

TEST(Sockets, HostNameAndLookup)
{
    ScopedSandbox sandbox;
    char name[128] = {};
    // Before WSAStartup the call fails with WSANOTINITIALISED.
    EXPECT_EQ(gethostname(name, sizeof(name)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(gethostname(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "VELA-SRV01");
    char small[5] = {};
    // A 5-byte buffer cannot hold the 10-character name and its terminator, so the call fails with
    // WSAEFAULT.
    EXPECT_EQ(gethostname(small, sizeof(small)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // The lookup ignores case and returns one IPv4 address, with a null entry ending the list.
    hostent* host = gethostbyname("vela-srv01");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "VELA-SRV01");
    EXPECT_EQ(host->h_addrtype, AF_INET);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    EXPECT_EQ(host->h_addr_list[1], nullptr);
    EXPECT_EQ(gethostbyname("elsewhere"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSACleanup(), 0);
    // Each WSAStartup is matched by one WSACleanup; an extra cleanup fails.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(Sockets, LookupCanBeSwitchedOff)
{
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"hostLookup", false}}));
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // With hostLookup false, even the machine's own name is not resolved.
    EXPECT_EQ(gethostbyname("VELA-SRV01"), nullptr);
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace
