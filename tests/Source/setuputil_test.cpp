/*
 * Checks the setup utility helpers: building PCI hardware ids, case-insensitive search, bounded
 * formatting, folder and file checks, the module folder, WinPE detection and the local time text.
 * Most tests need no fixture; SetupUtilFiles derives from WorkFolder, so relative names resolve
 * inside the test's own sandbox folder.
 */
#include "Source/setuputil.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

namespace {

using setup_test::Narrow;

TEST(SetupUtil, PciHardwareIds)
{
    // Per the rows, 16 hex digits give VEN, DEV and SUBSYS, 8 give VEN and DEV with their case
    // kept, and 12, empty or null give an empty id; for example "123456789ABCDEF0" gives
    // SUBSYS_DEF09ABC, the last eight digits with their two halves swapped.
    struct Case {
        LPCWSTR hex;
        const char* id;
    } const cases[] = {
        {WIDE("123456789ABCDEF0"), "PCI\\VEN_1234&DEV_5678&SUBSYS_DEF09ABC"},
        {WIDE("9005028f"), "PCI\\VEN_9005&DEV_028f"},
        {WIDE("123456789ABC"), ""},
        {WIDE(""), ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(MakePciHardwareId(c.hex).c_str()), c.id);
    }
}

TEST(SetupUtil, FindTextNoCase)
{
    // The result is the zero-based index of the match: "setup.exe " is 10 characters long, so
    // "/NO_OVERWRITE" starts at 10; the needle may match only the start of a longer word.
    EXPECT_EQ(FindTextNoCase(WIDE("setup.exe /NO_OVERWRITE"), WIDE("/no_overwrite")), 10);
    EXPECT_EQ(FindTextNoCase(WIDE("C:\\x/verbose_logging\\y"), WIDE("/VERBOSE_LOG")), 4);
    EXPECT_EQ(FindTextNoCase(WIDE("abc"), WIDE("")), -1);
    EXPECT_EQ(FindTextNoCase(WIDE("ab"), WIDE("abc")), -1);
    EXPECT_EQ(FindTextNoCase(WIDE("abc"), WIDE("x")), -1);
}

TEST(SetupUtil, FormatTextIsBounded)
{
    WCHAR out[8];
    // "ab-12" is five characters plus its terminator, which fits in eight slots; the return value
    // is the character count.
    EXPECT_EQ(FormatText(out, 8, WIDE("%s-%d"), WIDE("ab"), 12), 5);
    EXPECT_EQ(Narrow(out), "ab-12");
    // Text that does not fit gives -1 and leaves an empty string rather than a cut one.
    EXPECT_EQ(FormatText(out, 8, WIDE("%s"), WIDE("too long text")), -1);
    EXPECT_EQ(out[0], 0);
}

class SetupUtilFiles : public setup_test::WorkFolder {};

TEST_F(SetupUtilFiles, CreateFolderPathAndFileExists)
{
    CreateFolderPath(WIDE("C:\\work\\t1\\a\\b\\c.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(setup_test::SandboxPath("work/t1/a/b")));
    EXPECT_FALSE(std::filesystem::exists(setup_test::SandboxPath("work/t1/a/b/c.txt")));
    CreateFolderPath(WIDE("C:/work/t2/a/b/"));
    EXPECT_TRUE(std::filesystem::is_directory(setup_test::SandboxPath("work/t2/a/b")));
    CreateFolderPath(nullptr);
    CreateFolderPath(WIDE(""));
    // A folder counts as not existing; FileExists reports 1 only for files.
    EXPECT_EQ(FileExists(WIDE("C:\\work\\t1\\a")), 0); // a folder
    WriteFile("f.txt", "x");
    EXPECT_EQ(FileExists(WIDE("f.txt")), 1);
    EXPECT_EQ(FileExists(WIDE("g.txt")), 0);
    EXPECT_GT(GetFreeDiskSpace(nullptr), 0u);
    EXPECT_GT(GetFreeDiskSpace(WIDE("C:\\work")), 0u);
    EXPECT_EQ(GetFreeDiskSpace(WIDE("Q:\\x")), 0u);
    std::filesystem::remove_all(setup_test::SandboxPath("work/t1"));
    std::filesystem::remove_all(setup_test::SandboxPath("work/t2"));
}

TEST(SetupUtil, ModuleFolderStaysInItsBuffer)
{
    WCHAR full[MAX_PATH];
    ASSERT_EQ(GetModuleFolder(full, MAX_PATH), 1);
    const int n = lstrlenW(full);
    ASSERT_GT(n, 3);
    EXPECT_NE(full[n - 1], WIDE('\\'));
    WCHAR small[6];
    for (WCHAR& c : small) c = WIDE('#');
    // A length of 5 is one less than the buffer, so slot 5 must stay '#': four characters are
    // copied and the terminator goes at index 4.
    GetModuleFolder(small, 5);
    EXPECT_EQ(small[4], 0);                // terminated within the length
    EXPECT_EQ(small[5], WIDE('#'));        // and nothing past it
    EXPECT_EQ(Narrow(small), Narrow(full).substr(0, 4));
}

TEST(SetupUtil, WinPEOnlyWhereTheMachineSaysSo)
{
    sim::Machine::UseDefault();
    EXPECT_EQ(IsWinPE(), 0);
    // With the winpe.json description IsWinPE gives 1; the default is restored afterwards so that
    // later tests are not affected.
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/winpe.json");
    EXPECT_EQ(IsWinPE(), 1);
    sim::Machine::UseDefault();
}

TEST(SetupUtil, LocalTimeTextAndConsole)
{
    WCHAR time[256];
    GetLocalTimeText(time, 255);
    const int n = lstrlenW(time); // H:mm:ss, 24-hour, no marker
    EXPECT_TRUE(n == 7 || n == 8) << Narrow(time);
    EXPECT_EQ(time[n - 3], WIDE(':'));
    OpenConsoleWindow();          // no console here: nothing changes
    std::printf("%s", "");
}

} // namespace
