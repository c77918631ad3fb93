/*
 * Tests for the `GetOptLong` scanner, where options start with '/'. A helper builds a
 * null-terminated argument vector and calls `Next` until it returns -1. After each call it records
 * the result, index, group position and argument. The cases cover letters grouped in one argument,
 * a required argument taken from the next word, a long option, "--", the offending character of
 * unknown options, and a null vector.
 */
#include "os_common/ui/getOptLong.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The scanner's state after one call to `Next`. `argument` is empty and `hasArgument` false when
// `GetArgument` returned null.
struct Scan {
    int result;
    int index;
    int groupPosition;
    bool hasArgument;
    std::string argument;
};

// Scans argv = program + arguments with short options "fd::a:" and the long
// option "long" (argument required, value 1).
std::vector<Scan> ScanAll(const std::vector<std::string>& arguments, std::vector<int>* offending = nullptr)
{
    // `storage` owns the strings and `argv` points into their buffers, so `storage` must outlive
    // every scan.
    std::vector<std::string> storage{"program"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : storage) {
        argv.push_back(text.data());
    }
    // A trailing null entry, as in a real argument vector.
    argv.push_back(nullptr);
    const LongOption longOptions[] = {{"long", 1, nullptr, 1}, {nullptr, 0, nullptr, 0}};
    GetOptLong scanner;
    std::vector<Scan> scans;
    // At most 20 calls, so a scanner that never returns -1 cannot hang the test.
    for (int guard = 0; guard < 20; ++guard) {
        const int result = scanner.Next(static_cast<int>(storage.size()), argv.data(), "fd::a:", longOptions);
        const char* argument = scanner.GetArgument();
        scans.push_back(Scan{result, scanner.GetIndex(), scanner.GetGroupPosition(), argument != nullptr,
                             argument != nullptr ? argument : ""});
        if (offending != nullptr) {
            offending->push_back(scanner.GetOffendingCharacter());
        }
        if (result == -1) {
            break;
        }
    }
    return scans;
}

TEST(GetOptLong, GroupAdvancesWithinArgument)
{
    const std::vector<Scan> scans = ScanAll({"/ff", "x"});
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[0].result, 'f');
    EXPECT_EQ(scans[0].index, 1);
    // After the first 'f' of "/ff" the index stays at 1 and the group position points at the
    // second letter (2). After the second 'f' the index moves to 2 and the position goes back to
    // 1.
    EXPECT_EQ(scans[0].groupPosition, 2);
    EXPECT_EQ(scans[1].result, 'f');
    EXPECT_EQ(scans[1].index, 2);
    EXPECT_EQ(scans[1].groupPosition, 1);
    // "x" does not start with "/": not recognised.
    EXPECT_EQ(scans[2].result, '?');
    // -1 marks the end of the arguments.
    EXPECT_EQ(scans[3].result, -1);
}

TEST(GetOptLong, RequiredLetterTakesNextArgumentWhateverItLooksLike)
{
    const std::vector<Scan> scans = ScanAll({"/a", "/f"});
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].result, 'a');
    ASSERT_TRUE(scans[0].hasArgument);
    // 'a' requires an argument and takes the next word even though it starts with '/'. The index
    // jumps past both words to 3.
    EXPECT_EQ(scans[0].argument, "/f");
    EXPECT_EQ(scans[0].index, 3);
    EXPECT_EQ(scans[1].result, -1);
}

TEST(GetOptLong, LongOptionWithArgument)
{
    const std::vector<Scan> scans = ScanAll({"/long", "v", "--", "rest"});
    ASSERT_EQ(scans.size(), 2u);
    // The long option returns its table value 1 and takes "v"; index 3 is just past "/long v".
    EXPECT_EQ(scans[0].result, 1);
    EXPECT_EQ(scans[0].argument, "v");
    EXPECT_EQ(scans[0].index, 3);
    // "--" ends the options and is consumed.
    EXPECT_EQ(scans[1].result, -1);
    // Index 4 points at "rest", the first word after the options.
    EXPECT_EQ(scans[1].index, 4);
}

TEST(GetOptLong, OffendingCharacter)
{
    std::vector<int> offending;
    const std::vector<Scan> scans = ScanAll({"/z", "//", "/fq"}, &offending);
    ASSERT_GE(scans.size(), 4u);
    EXPECT_EQ(scans[0].result, '?');
    // "/z" reports 'z' and "//" reports '/'. In "/fq" the 'f' is accepted and the next call
    // reports 'q'.
    EXPECT_EQ(offending[0], 'z');
    EXPECT_EQ(offending[1], '/');
    EXPECT_EQ(scans[2].result, 'f');
    EXPECT_EQ(scans[3].result, '?');
    EXPECT_EQ(offending[3], 'q');
}

TEST(GetOptLong, NullVectorEndsAtOnce)
{
    GetOptLong scanner;
    const LongOption longOptions[] = {{nullptr, 0, nullptr, 0}};
    // A null vector ends scanning at once and leaves the index at 1.
    EXPECT_EQ(scanner.Next(3, nullptr, "f", longOptions), -1);
    EXPECT_EQ(scanner.GetIndex(), 1);
}

} // namespace
