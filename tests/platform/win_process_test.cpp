/*
 * Tests command-line splitting with CommandLineToArgvW, quoting with platform::QuoteArgument and
 * platform::BuildCommandLine, the process command line, module file names and
 * LocalAlloc/LocalFree. Split wraps CommandLineToArgvW, copies the results and frees the array,
 * and checks the null entry after the last argument. A random round-trip test builds lines from
 * tricky characters and checks that splitting gives back the exact arguments. Module tests use a
 * sandbox machine whose program path is set, then compare the test program and a shared library by
 * address.
 */
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <exception>
#include <random>
#include <vector>

namespace {

using Args = std::vector<std::u16string>;

Args Split(const std::u16string& line)
{
    int argc = -1;
    // argc starts at -1 so a call that never sets it is easy to spot.
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    EXPECT_NE(argv, nullptr);
    Args args;
    if (argv == nullptr) {
        return args;
    }
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    EXPECT_EQ(argv[argc], nullptr);
    // LocalFree returns null on success, so any other result is a failed free.
    EXPECT_EQ(LocalFree(argv), nullptr);
    return args;
}

TEST(CommandLineToArgv, DocumentedSplittingRules)
{
    struct Case {
        std::u16string line;
        Args expected;
    };
    // Backslashes are literal unless they precede a quote: 2n backslashes and a quote give n
    // backslashes and toggle quoting, 2n+1 give n backslashes and a literal quote, so a\\\"b gives
    // a\"b; inside quotes "" gives a literal quote and quoting continues.
    const Case cases[] = {
        {uR"(prog "a b c" d e)", {u"prog", u"a b c", u"d", u"e"}},
        {uR"(prog "ab\"c" "\\" d)", {u"prog", uR"(ab"c)", uR"(\)", u"d"}},
        {uR"(prog a\\\b d"e f"g h)", {u"prog", uR"(a\\\b)", u"de fg", u"h"}},
        {uR"(prog a\\\"b c d)", {u"prog", uR"(a\"b)", u"c", u"d"}},
        {uR"(prog a\\\\"b c" d e)", {u"prog", uR"(a\\b c)", u"d", u"e"}},
        {uR"(prog a"b"" c d)", {u"prog", uR"(ab" c d)"}},
        {u"prog", {u"prog"}},
        {u"prog   ", {u"prog"}},
        {u"prog\t/u\tsel.xml", {u"prog", u"/u", u"sel.xml"}},
        {uR"(prog "")", {u"prog", u""}},
        {uR"(prog "" "")", {u"prog", u"", u""}},
        {uR"(prog "unterminated arg)", {u"prog", u"unterminated arg"}},
        {uR"(prog trailing\)", {u"prog", uR"(trailing\)"}},
        // The program name: no escapes, quotes only delimit.
        {uR"("C:\Program Files\x.exe" /d)", {uR"(C:\Program Files\x.exe)", u"/d"}},
        {uR"(C:\tools\x.exe /d)", {uR"(C:\tools\x.exe)", u"/d"}},
        {uR"("C:\a b\x.exe"/d e)", {uR"(C:\a b\x.exe)", u"/d", u"e"}},
        {uR"(pro"g a)", {uR"(pro"g)", u"a"}},
        {u" leading", {u"", u"leading"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.line), c.expected) << platform::Utf16ToUtf8(c.line);
    }
}

TEST(CommandLineToArgv, EmptyLineGivesTheProgramPathAndArgcIsRequired)
{
    vela_test::ScopedSandbox sandbox;
    // An empty line yields only the program path of the sandbox machine.
    EXPECT_EQ(Split(u""), (Args{u"C:\\Program Files\\Vela\\Update Manager\\vela_host.exe"}));
    // A null argc pointer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CommandLineToArgvW(u"a b", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CommandLineToArgv, QuotingRoundTrips)
{
    // The fixed seed makes the 500 rounds the same on every run.
    std::mt19937 random(7u);
    const char16_t alphabet[] = u"ab \t\\\"/:";
    for (int round = 0; round < 500; ++round) {
        Args args{u"C:\\Program Files\\host.exe"};
        const int count = static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            std::u16string arg;
            const int length = static_cast<int>(random() % 8);
            for (int k = 0; k < length; ++k) {
                // Subtracting one skips the terminator of the char16_t array, so only the eight
                // listed characters are drawn.
                arg.push_back(alphabet[random() % (sizeof(alphabet) / sizeof(alphabet[0]) - 1)]);
            }
            args.push_back(arg);
        }
        // A round trip only succeeds if BuildCommandLine quotes spaces, tabs and quotes and
        // doubles backslashes where they precede a quote.
        EXPECT_EQ(Split(platform::BuildCommandLine(args)), args) << platform::Utf16ToUtf8(platform::BuildCommandLine(args));
    }
}

TEST(CommandLine, QuotesTheWindowsWay)
{
    EXPECT_EQ(platform::QuoteArgument(u"plain"), u"plain");
    EXPECT_EQ(platform::QuoteArgument(u""), u"\"\"");
    EXPECT_EQ(platform::QuoteArgument(u"a b"), u"\"a b\"");
    EXPECT_EQ(platform::QuoteArgument(uR"(a"b)"), uR"("a\"b")");
    EXPECT_EQ(platform::QuoteArgument(uR"(C:\dir\ x\)"), uR"("C:\dir\ x\\")");
    EXPECT_EQ(platform::QuoteArgument(uR"(no\space\)"), uR"(no\space\)");
    EXPECT_EQ(platform::BuildCommandLine({u"/opt/a b/host", u"/u", u"x y"}), u"\"/opt/a b/host\" /u \"x y\"");
}

TEST(CommandLine, ProcessCommandLineSplitsBackIntoItsArguments)
{
    const std::u16string line = GetCommandLineW();
    const Args args = Split(line);
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find(u"test_platform"), std::u16string::npos);
    EXPECT_EQ(GetCommandLineA(), platform::Utf16ToAnsi(line));

    platform::SetCommandLine(u"host.exe /s /f");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"host.exe /s /f");
    // An empty command line drops the override and brings back the real process line.
    platform::SetCommandLine(u"");
    EXPECT_EQ(std::u16string(GetCommandLineW()), line);
}

TEST(ModuleFileName, HostProgramAndSharedObjects)
{
    vela_test::ScopedSandbox sandbox(vela_test::MachineWithOs({{"programPath", "C:\\Tools\\host.exe"}}));
    WCHAR wide[MAX_PATH] = {};
    // The return value is the character count without the terminator: C:\Tools\host.exe has 17.
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 17u);
    EXPECT_EQ(std::u16string(wide), u"C:\\Tools\\host.exe");
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), wide, MAX_PATH), 17u);
    char narrow[8] = {};
    // A buffer too small returns its size, sets ERROR_INSUFFICIENT_BUFFER and keeps seven
    // characters plus the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, sizeof(narrow)), 8u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(narrow, "C:\\Tool");

    // A module found by an address inside the test program is the program.
    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&Split), &self));
    EXPECT_EQ(GetModuleFileNameW(self, wide, MAX_PATH), 17u);
    // A shared library is named by its own path, outside the sandbox here.
    HMODULE library = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&std::get_terminate), &library));
    EXPECT_NE(library, self);
    const DWORD length = GetModuleFileNameW(library, wide, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::u16string path(wide, length);
    EXPECT_NE(path.find(u"libstdc++"), std::u16string::npos);
    // The shared library lies outside the sandbox, so its Windows form starts with a backslash and
    // has no drive.
    EXPECT_EQ(path[0], u'\\');
    // A handle that is no loaded module gives a length of 0.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x10), wide, MAX_PATH), 0u);
}

TEST(LocalMemory, ZeroInitAndFree)
{
    // LPTR asks for zero-filled memory, which the loop checks byte by byte.
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(block[i], 0);
    }
    EXPECT_EQ(LocalFree(block), nullptr);
    // Freeing null also returns null.
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

} // namespace
