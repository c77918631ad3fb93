/*
 * Tests platform::MapPath, which turns a Windows path into a host path inside a sandbox folder
 * that plays the system drive, and platform::HostToWindowsPath, which goes back the other way.
 * ScopedSandbox supplies the root, writes files and gives host paths for checking; sim::UseSandbox
 * moves the sandbox elsewhere so the current folder falls outside it. Tests cover normalisation of
 * drive, relative and prefixed forms, clamping of ".." at the root, refused forms with their error
 * codes, case-free name lookup, symbolic links that must stay inside the drive, and the round trip
 * back to Windows form. ScopedCurrentFolder sets the process current folder for tests that map
 * relative paths and restores it afterwards.
 */
#include "platform/win_path.h"
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using vela_test::ScopedSandbox;

TEST(WinPath, DrivePathsLandInTheSandbox)
{
    ScopedSandbox sandbox;
    const std::string root = sandbox.Root().string();
    struct Case {
        std::u16string windows;
        std::string host;
    };
    const Case cases[] = {
        {u"C:\\", root},
        {u"C:", root},
        {u"c:\\a\\b.txt", root + "/a/b.txt"},
        {u"C:/a/b.txt", root + "/a/b.txt"},
        {u"C:a\\b", root + "/a/b"},
        {u"\\a\\b", root + "/a/b"},
        {u"C:\\a\\\\b\\", root + "/a/b"},
        {u"C:\\a\\.\\b\\..\\c", root + "/a/c"},
        {u"C:\\..\\..\\etc\\passwd", root + "/etc/passwd"},
        {u"C:\\a\\..\\..\\b", root + "/b"},
        {u"\\\\?\\C:\\a", root + "/a"},
        {u"C:\\name. .", root + "/name"},
    };
    for (const auto& c : cases) {
        const auto mapped = platform::MapPath(c.windows);
        ASSERT_TRUE(mapped.ok) << platform::Utf16ToUtf8(c.windows);
        EXPECT_EQ(mapped.host, c.host) << platform::Utf16ToUtf8(c.windows);
    }
    // driveRoot is judged after normalisation, so C:\a\.. counts as the drive root as well.
    EXPECT_TRUE(platform::MapPath(u"C:\\").driveRoot);
    EXPECT_TRUE(platform::MapPath(u"C:\\a\\..").driveRoot);
    EXPECT_FALSE(platform::MapPath(u"C:\\a").driveRoot);
}

TEST(WinPath, RefusedPaths)
{
    ScopedSandbox sandbox;
    const std::pair<std::u16string, DWORD> cases[] = {
        {u"", ERROR_PATH_NOT_FOUND},
        {u"D:\\data", ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\x", ERROR_BAD_NETPATH},
        {u"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH},
        {u"\\\\.\\PhysicalDrive0", ERROR_PATH_NOT_FOUND},
        {u"C:\\a\\b?c", ERROR_INVALID_NAME},
        {u"C:\\a<b", ERROR_INVALID_NAME},
        {u"C:\\a\\b:stream", ERROR_INVALID_NAME},
        {std::u16string(u"C:\\a\x01", 5), ERROR_INVALID_NAME},
    };
    for (const auto& [path, error] : cases) {
        const auto mapped = platform::MapPath(path);
        EXPECT_FALSE(mapped.ok) << platform::Utf16ToUtf8(path);
        EXPECT_EQ(mapped.error, static_cast<DWORD>(error)) << platform::Utf16ToUtf8(path);
    }
}

// Enters a folder for the lifetime of the object.
class ScopedCurrentFolder {
public:
    // The previous folder is read before the change so the destructor can return to it; copying is
    // deleted so only one object restores it.
    explicit ScopedCurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(previous_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path previous_;
};

TEST(WinPath, RelativePathsNeverClimbAboveTheirRoot)
{
    ScopedSandbox sandbox;
    // The file is written in lower case so that QK1.XML checks that lookup ignores case and
    // returns the stored name.
    sandbox.WriteFile("pkg/sub/qk1.xml", "x");
    const std::string root = std::filesystem::canonical(sandbox.Root()).string();
    {
        // In the sandbox: relative to the current folder, on the system drive.
        ScopedCurrentFolder inside(sandbox.Host("pkg/sub"));
        // ".." from the current folder climbs freely up to the sandbox root and no further, e.g.
        // four levels up from pkg/sub ends at the root and then tmp/x.xml is added.
        const std::pair<std::u16string, std::string> cases[] = {
            {u"QK1.XML", root + "/pkg/sub/qk1.xml"},
            {u"..\\other.xml", root + "/pkg/other.xml"},
            {u"..\\..\\..\\..\\tmp\\x.xml", root + "/tmp/x.xml"},
            {u".\\a\\..\\..\\..\\..\\b", root + "/b"},
        };
        for (const auto& [windows, host] : cases) {
            const auto mapped = platform::MapPath(windows);
            ASSERT_TRUE(mapped.ok) << platform::Utf16ToUtf8(windows);
            EXPECT_EQ(mapped.host, host) << platform::Utf16ToUtf8(windows);
        }
    }
    {
        // Outside the sandbox the current folder is a root of its own.
        ScopedCurrentFolder outside(sandbox.Host("pkg/sub"));
        // Moving the sandbox to a separate folder leaves pkg/sub outside it, so relative paths map
        // to relative host paths clamped at the current folder, with a lone ".." giving ".".
        sim::UseSandbox(sandbox.Host("drive").string());
        std::filesystem::create_directories(sandbox.Host("drive"));
        const std::pair<std::u16string, std::string> cases[] = {
            {u"qk1.xml", "qk1.xml"},
            {u"..\\..\\..\\tmp\\x.xml", "tmp/x.xml"},
            {u"a\\..\\..\\b", "b"},
            {u"..", "."},
        };
        for (const auto& [windows, host] : cases) {
            const auto mapped = platform::MapPath(windows);
            ASSERT_TRUE(mapped.ok) << platform::Utf16ToUtf8(windows);
            EXPECT_EQ(mapped.host, host) << platform::Utf16ToUtf8(windows);
        }
    }
}

// A symbolic link never leads out of the drive: the package folder, when it
// is the current folder outside the sandbox, or the sandbox itself.
TEST(WinPath, SymbolicLinksNeverLeadOutOfTheDrive)
{
    ScopedSandbox sandbox;
    namespace fs = std::filesystem;
    sandbox.WriteFile("drive/pkg/real.bin", "x");
    sandbox.WriteFile("host/secret.bin", "x");
    fs::create_directories(sandbox.Host("drive/pkg/inner"));
    // Three links point outside the drive: absolute, relative through "..", and to a file that
    // does not exist; chained.bin reaches outside only through another link inside pkg.
    fs::create_symlink(sandbox.Host("host/secret.bin"), sandbox.Host("drive/pkg/image.bin"));
    fs::create_symlink(sandbox.Host("host"), sandbox.Host("drive/pkg/outer"));
    fs::create_symlink("../../host/secret.bin", sandbox.Host("drive/pkg/relative.bin"));
    fs::create_symlink(sandbox.Host("host/made.bin"), sandbox.Host("drive/pkg/dangling.bin"));
    fs::create_symlink(sandbox.Host("drive/pkg/image.bin"), sandbox.Host("drive/pkg/chained.bin"));
    // alias.bin and inner/up resolve to targets inside pkg, so they must stay reachable.
    fs::create_symlink("real.bin", sandbox.Host("drive/pkg/alias.bin"));
    fs::create_symlink("..", sandbox.Host("drive/pkg/inner/up"));
    sim::UseSandbox(sandbox.Host("drive").string());
    struct Case {
        std::u16string path;
        bool reached;
    };
    const Case onDrive[] = {
        {u"C:\\pkg\\image.bin", false},       {u"C:\\pkg\\IMAGE.BIN", false},
        {u"C:\\pkg\\outer\\secret.bin", false}, {u"C:\\pkg\\relative.bin", false},
        {u"C:\\pkg\\dangling.bin", false},    {u"C:\\pkg\\chained.bin", false},
        {u"C:\\pkg\\alias.bin", true},        {u"C:\\pkg\\inner\\up\\real.bin", true},
        {u"C:\\pkg\\real.bin", true},
    };
    for (const Case& c : onDrive) {
        const auto mapped = platform::MapPath(c.path);
        EXPECT_EQ(mapped.ok, c.reached) << platform::Utf16ToUtf8(c.path);
        // Every refused link gives ERROR_ACCESS_DENIED, including the upper-case spelling of
        // image.bin.
        if (!c.reached) {
            EXPECT_EQ(mapped.error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << platform::Utf16ToUtf8(c.path);
        }
    }
    // Outside the sandbox the package folder is the root of its own drive:
    // a link into the sandbox leads out of it as well.
    fs::create_symlink(sandbox.Host("drive/pkg/real.bin"), sandbox.Host("host/into.bin"));
    // With the sandbox moved away, pkg as the current folder is the whole reachable tree, so links
    // from it to the old sandbox host folder are refused too.
    sim::UseSandbox(sandbox.Host("elsewhere").string());
    fs::create_directories(sandbox.Host("elsewhere"));
    ScopedCurrentFolder package(sandbox.Host("drive/pkg"));
    const Case inPackage[] = {
        {u"image.bin", false}, {u"outer\\secret.bin", false}, {u"alias.bin", true}, {u"inner\\up\\alias.bin", true},
    };
    for (const Case& c : inPackage) {
        EXPECT_EQ(platform::MapPath(c.path).ok, c.reached) << platform::Utf16ToUtf8(c.path);
    }
    // CreateFileW goes through the same check and refuses the outward link with
    // ERROR_ACCESS_DENIED.
    HANDLE file = CreateFileW(u"image.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    file = CreateFileW(u"dangling.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    // Creating through the dangling link must not have made its target on the host.
    EXPECT_FALSE(fs::exists(sandbox.Host("host/made.bin")));
}

TEST(WinPath, HostNamesNoWindowsNameCanHoldAreNotReached)
{
    ScopedSandbox sandbox;
    // These host files hold a backslash and a colon in one name, which no Windows name can.
    sandbox.WriteFile("pkg/A\\B", "x");
    sandbox.WriteFile("pkg/A:b", "x");
    // "a\b" is two names on Windows; a case-free lookup of "a:b" is refused.
    EXPECT_EQ(platform::MapPath(u"C:\\pkg\\a\\b").host, sandbox.Host("pkg/a/b").string());
    EXPECT_EQ(platform::MapPath(u"C:\\pkg\\a:b").error, static_cast<DWORD>(ERROR_INVALID_NAME));
    // Only ok.fw is a valid Windows name here; separators, colons, wildcards, quotes, angle
    // brackets, the pipe and control characters each make a name invalid, and so does emptiness.
    for (const char* name : {"ok.fw", "..\\1234.fw", "a/b", "a:b", "x*", "q?", "d\"q", "<", ">", "|", "tab\t"}) {
        EXPECT_EQ(platform::IsWindowsName(name), std::string_view(name) == "ok.fw") << name;
    }
    EXPECT_FALSE(platform::IsWindowsName(""));
}

TEST(WinPath, SystemDriveFollowsTheMachine)
{
    auto machine = sim::Machine::DefaultDescription();
    machine["environment"]["SystemDrive"] = "E:";
    // The SystemDrive variable of the machine description picks which drive letter maps to the
    // sandbox.
    ScopedSandbox sandbox(machine);
    EXPECT_TRUE(platform::MapPath(u"e:\\x").ok);
    EXPECT_FALSE(platform::MapPath(u"C:\\x").ok);
}

TEST(WinPath, NamesResolveWithoutCase)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("MvkSystem/Log/Setup.LOG", "x");
    // Each name is matched without case against what exists, and the mapped host path uses the
    // stored spelling.
    const auto mapped = platform::MapPath(u"C:\\mvksystem\\LOG\\setup.log");
    ASSERT_TRUE(mapped.ok);
    EXPECT_EQ(mapped.host, sandbox.Host("MvkSystem/Log/Setup.LOG").string());
    // A missing name keeps the caller's case, below a resolved folder too.
    EXPECT_EQ(platform::MapPath(u"C:\\MVKSYSTEM\\log\\New.txt").host, sandbox.Host("MvkSystem/Log/New.txt").string());
    EXPECT_EQ(platform::MapPath(u"C:\\Other\\Sub").host, sandbox.Host("Other/Sub").string());
}

TEST(WinPath, SeveralCaseVariantsPickTheFirstInByteOrder)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("readme", "lower");
    sandbox.WriteFile("README", "upper");
    // With no exact match, README wins because 'R' (0x52) sorts before 'r' (0x72); an exact-case
    // name, as for readme, is taken as it is.
    EXPECT_EQ(platform::MapPath(u"C:\\ReadMe").host, sandbox.Host("README").string());
    EXPECT_EQ(platform::MapPath(u"C:\\readme").host, sandbox.Host("readme").string());
}

TEST(WinPath, HostPathsBackToWindowsForm)
{
    ScopedSandbox sandbox;
    // The sandbox root becomes C:\, a trailing slash is dropped, and a host path outside the
    // sandbox keeps its names with backslashes and no drive.
    EXPECT_EQ(platform::HostToWindowsPath(sandbox.Root().string()), u"C:\\");
    EXPECT_EQ(platform::HostToWindowsPath(sandbox.Host("a/b.txt").string()), u"C:\\a\\b.txt");
    EXPECT_EQ(platform::HostToWindowsPath(sandbox.Host("a/").string()), u"C:\\a");
    EXPECT_EQ(platform::HostToWindowsPath("/usr/lib/x.so"), u"\\usr\\lib\\x.so");
    // A sibling folder whose name starts like the sandbox's is outside it.
    std::u16string sibling = platform::Utf8ToUtf16(sandbox.Root().string() + "x/y");
    for (auto& c : sibling) {
        if (c == '/') {
            c = '\\';
        }
    }
    // The sibling shares the root's characters as a prefix but not a whole folder name, so it maps
    // like any outside path.
    EXPECT_EQ(platform::HostToWindowsPath(sandbox.Root().string() + "x/y"), sibling);
}

} // namespace
