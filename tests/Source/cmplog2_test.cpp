/*
 * Tests the CCmpLog2 setup log, which writes to a main file and a verbose file. The SetupLog
 * fixture runs each test in its own sandbox folder under a virtual clock, so that the Time() text
 * read after the writes matches the headers those writes produced. The tests cover the computed
 * paths, how Write's first two arguments route and prefix text, appending to existing files, and
 * the verbose file name that the CMPLOG2_VERBOSE_FILENAME environment variable supplies or
 * receives. They also check that a verbose file that cannot be opened leaves the main log working.
 */
#include "Source/cmplog2.h"
#include "Source/setuputil.h"
#include "platform/clock.h"
#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using setup_test::Narrow;

class SetupLog : public setup_test::WorkFolder {
protected:
    // Reads the local-time text that the verbose headers carry. Expected headers are built from it
    // after the writes, so the tests rely on clock_ giving the same text both times.
    std::string Time()
    {
        WCHAR time[256] = {};
        GetLocalTimeText(time, 255);
        return Narrow(time);
    }
    // Held for each test's lifetime; every Time() call and every header written in that test reads
    // this clock.
    platform::ScopedVirtualClock clock_;
};

TEST_F(SetupLog, NamesAreComputedNotCreated)
{
    CCmpLog2 log;
    EXPECT_EQ(Narrow(log.LogFolder()), "C:\\mvksystem\\log\\");
    EXPECT_EQ(Narrow(log.MainPath()), "C:\\mvksystem\\log\\mvksetup.log");
    EXPECT_EQ(Narrow(log.VerbosePath()), "C:\\mvksystem\\log\\mvksetup.verbose.log");
    EXPECT_EQ(log.IsVerbose(), 0);
    EXPECT_FALSE(std::filesystem::exists(setup_test::SandboxPath("mvksystem")));
    // Writes before Open are dropped.
    log.Write(3, 0, nullptr, 1, WIDE("dropped\r\n"));
}

TEST_F(SetupLog, DestinationsAndSeveritiesByteForByte)
{
    CCmpLog2 log;
    log.EnableVerbose();
    ASSERT_EQ(log.Open(), 0);
    const std::string t = Time();
    // From the expected text, the first argument picks where the text goes: 0 main only, 1 verbose
    // with a header, 2 verbose continuing the line, 3 both with a header on the verbose copy, 4
    // both without one, 5 neither. The second argument adds a severity prefix: 1 WARNING, 2 ERROR,
    // 3 CRITICAL. The main file never gets a header.
    log.Write(0, 0, WIDE("C:\\src\\Source\\basecomp.cpp"), 10, WIDE("main only %d\r\n"), 1);
    // The header keeps only the last part of the file name, after either separator, so
    // /build/Source/basecomp.cpp prints as basecomp.cpp. The headerless write that follows
    // completes this same verbose line.
    log.Write(1, 0, WIDE("/build/Source/basecomp.cpp"), 11, WIDE("Checking for install.xml... "));
    log.Write(2, 0, WIDE("basecomp.cpp"), 12, WIDE("Found.\r\n"));
    log.Write(3, 1, WIDE("x\\y.cpp"), 13, WIDE("both %s\r\n"), WIDE("logs"));
    log.Write(4, 2, nullptr, 14, WIDE("plain both\r\n"));
    // With no file name, the header still carries the line number, giving "[t]::[15] ".
    log.Write(1, 3, nullptr, 15, WIDE("critical\r\n"));
    log.Write(2, 2, nullptr, 16, WIDE("error tail\r\n"));
    log.Write(5, 0, nullptr, 17, WIDE("nowhere\r\n"));
    log.Write(3, 0, nullptr, 18, WIDE("%s"), WIDE("")); // empty message: nothing but the header
    log.Close();
    // Writes after Close are dropped, like writes before Open; neither file gains this line.
    log.Write(3, 0, nullptr, 19, WIDE("after close\r\n"));
    EXPECT_EQ(MainLog(),
              "main only 1\r\n"
              "**WARNING** - both logs\r\n"
              "**ERROR** - plain both\r\n");
    EXPECT_EQ(VerboseLog(),
              "[" + t + "]::basecomp.cpp[11] Checking for install.xml... Found.\r\n"
              "[" + t + "]::y.cpp[13] **WARNING** - both logs\r\n"
              "**ERROR** - plain both\r\n"
              "[" + t + "]::[15] **CRITICAL** - critical\r\n"
              "**ERROR** - error tail\r\n"
              "[" + t + "]::[18] ");
}

TEST_F(SetupLog, AppendsToExistingLogsAndWritesLongMessages)
{
    // A main log already exists, so Open must append to it rather than truncate it.
    setup_test::WriteHostFile(setup_test::SandboxPath("mvksystem/log/mvksetup.log"), "old line\r\n");
    CCmpLog2 log;
    ASSERT_EQ(log.Open(), 0);
    const std::string longText(3000, 'x');
    // A 3000-character narrow string, passed through %S, must reach the file whole with its line
    // break.
    log.Write(0, 0, nullptr, 1, WIDE("%S\r\n"), longText.c_str());
    log.Write(1, 0, nullptr, 1, WIDE("not verbose: no verbose file\r\n"));
    log.Close();
    EXPECT_EQ(MainLog(), "old line\r\n" + longText + "\r\n");
    // Without EnableVerbose or the environment variable, no verbose file is created and
    // verbose-only writes vanish.
    EXPECT_FALSE(std::filesystem::exists(setup_test::SandboxPath("mvksystem/log/mvksetup.verbose.log")));
}

TEST_F(SetupLog, VerboseFileFromTheEnvironment)
{
    ASSERT_TRUE(SetEnvironmentVariableW(WIDE("CMPLOG2_VERBOSE_FILENAME"), WIDE("C:\\work\\other.verbose.log")));
    CCmpLog2 log;
    EXPECT_EQ(log.IsVerbose(), 1);
    EXPECT_EQ(Narrow(log.VerbosePath()), "C:\\work\\other.verbose.log");
    ASSERT_EQ(log.Open(), 0);
    log.Write(1, 0, nullptr, 7, WIDE("hello\r\n"));
    log.Close();
    EXPECT_EQ(setup_test::ReadHostFile(setup_test::SandboxPath("work/other.verbose.log")),
              "[" + Time() + "]::[7] hello\r\n");
    // The file lies outside the test's own folder, so the test removes it itself.
    std::filesystem::remove(setup_test::SandboxPath("work/other.verbose.log"));
}

TEST_F(SetupLog, SetVerboseFileNameIsSharedThroughTheEnvironment)
{
    CCmpLog2 first;
    // A bare name is placed in the log folder. The setting passes through the environment, so an
    // object constructed later sees it too.
    EXPECT_TRUE(first.SetVerboseFileName(WIDE("component.verbose.log")));
    EXPECT_EQ(first.IsVerbose(), 1);
    CCmpLog2 second;
    EXPECT_EQ(Narrow(second.VerbosePath()), "C:\\mvksystem\\log\\component.verbose.log");
    EXPECT_EQ(second.IsVerbose(), 1);
}

TEST_F(SetupLog, UnopenableFileGives103)
{
    ASSERT_TRUE(SetEnvironmentVariableW(WIDE("CMPLOG2_VERBOSE_FILENAME"), WIDE("Q:\\nowhere\\v.log")));
    CCmpLog2 log;
    // The verbose path cannot be opened, so Open returns kOpenFailed. The main file still opens
    // and takes the next write.
    EXPECT_EQ(log.Open(), CCmpLog2::kOpenFailed);
    log.Write(3, 0, nullptr, 1, WIDE("main still works\r\n"));
    log.Close();
    EXPECT_EQ(MainLog(), "main still works\r\n");
}

} // namespace
