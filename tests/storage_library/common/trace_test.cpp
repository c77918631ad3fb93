/*
 * Checks how Trace routes messages and formats them, using streams that collect text in memory and
 * are registered with bit masks. addStringStream registers a stream on a temporary Trace, and
 * messages strips the time stamp from each line so results compare as bare text. Streams added
 * through one Trace object are seen by every other, and they stay registered for the later tests
 * in the process. Each test therefore clears its own streams right after adding them and reads
 * only those.
 */
#include "storage_library/common/trace.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Common::OutputStreamToString;
using Common::Trace;

// The returned shared pointer is how the test reads what the trace delivered to this stream.
Common::shared_ptr<OutputStreamToString> addStringStream(int mask)
{
    Common::shared_ptr<OutputStreamToString> stream(new OutputStreamToString());
    Trace().addStream(mask, stream);
    return stream;
}

// The lines of the text without their time stamps.
std::vector<std::string> messages(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A stamp is "[date time] " in fixed digit widths. A line without one is kept with an
    // UNSTAMPED: prefix, so continuation lines stay visible in the results.
    const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_match(line, match, stamp)) {
            lines.push_back(match[1]);
        } else {
            lines.push_back("UNSTAMPED:" + line);
        }
    }
    return lines;
}

// The threadsafe style re-runs the test binary in the child process for this test alone. No stream
// added by the other tests exists there, so isEnabled must be false for the exit code to be 0.
TEST(LibraryTraceDeathTest, IsSilentWithoutStreams)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Trace trace;
            const bool enabled = trace.isEnabled();
            trace.printf(0xFFFF, "%s", "nobody hears this");
            trace.hexDump(0xFFFF, reinterpret_cast<const unsigned char*>("ab"), 2);
            std::exit(enabled ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A message reaches each stream whose mask shares a bit with its own. 0x1004 reaches both the
// 0x0004 and the 0x1000 streams, a stream with mask 0 gets nothing, and a stream added twice gets
// each message twice.
TEST(LibraryTrace, RoutesByCommonMaskBits)
{
    auto four = addStringStream(0x0004);
    auto rescan = addStringStream(0x1000);
    auto none = addStringStream(0);
    auto twice = addStringStream(0x4000);
    Trace().addStream(0x4000, twice);
    four->clear();
    rescan->clear();
    twice->clear();

    Trace trace;
    EXPECT_TRUE(trace.isEnabled());
    trace.printf(0x1004, "filter %d", 7);
    // A message with mask 0 shares no bit with any stream, so no stream receives it.
    trace.printf(0, "masked out");
    trace.printf(0x4000, "double");
    EXPECT_EQ(messages(four->text()), (std::vector<std::string>{"filter 7"}));
    EXPECT_EQ(messages(rescan->text()), (std::vector<std::string>{"filter 7"}));
    EXPECT_EQ(none->text(), "");
    EXPECT_EQ(messages(twice->text()), (std::vector<std::string>{"double", "double"}));
}

TEST(LibraryTrace, WritesStampedLinesAndRawText)
{
    auto stream = addStringStream(0x8000);
    stream->clear();
    Trace trace;
    // With these flags no stamp is written and the last flag alone adds the line break, so the two
    // writes join into "rawline\n".
    trace.write(0x8000, "raw", false, false);
    trace.write(0x8000, "line", false, true);
    EXPECT_EQ(stream->text(), "rawline\n");
    stream->clear();
    // printf ends each message with its own break, so a message that already ends in one leaves an
    // empty, unstamped line after it.
    trace.printf(0x8000, "ends in a break\n");
    EXPECT_EQ(messages(stream->text()), (std::vector<std::string>{"ends in a break", "UNSTAMPED:"}));
    EXPECT_TRUE(std::regex_match(stream->text(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ends in a break\n\n)")));
}

TEST(LibraryTrace, CutsOverlongMessages)
{
    auto stream = addStringStream(0x8000);
    stream->clear();
    // 5000 characters exceed the buffer. The message is cut to Trace::messageCapacity and still
    // arrives as one stamped line.
    const std::string longText(5000, 'x');
    Trace().printf(0x8000, "%s", longText.c_str());
    const std::vector<std::string> lines = messages(stream->text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(Trace::messageCapacity, 'x'));
    stream->clear();
    // print takes no mask argument; only the call is exercised, and its text is not checked.
    Trace().print("%s", "print goes to mask 1");
}

TEST(LibraryTrace, HexDumpsRowsOfSixteen)
{
    auto stream = addStringStream(0x8000);
    stream->clear();
    unsigned char data[20];
    for (int i = 0; i < 20; ++i) {
        data[i] = static_cast<unsigned char>(0x30 + i);
    }
    data[1] = 0x00;
    data[2] = 0x7F;
    data[3] = 0x80;
    data[4] = 0xFF;
    data[5] = 0x20;
    // The dump has a header of column numbers, a rule of 64 dashes, then a row per 16 bytes. Each
    // row has a three-digit hex offset, the hex bytes and a character column where 0x00, 0x7F,
    // 0x80 and 0xFF show as '.' and 0x20 stays a blank.
    Trace().hexDump(0x8000, data, 20);
    const std::vector<std::string> lines = messages(stream->text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF");
    EXPECT_EQ(lines[1], "      " + std::string(64, '-'));
    EXPECT_EQ(lines[2], " 000  30 00 7F 80 FF 20 36 37 38 39 3A 3B 3C 3D 3E 3F 0.... 6789:;<=>?");
    // " 010  40 41 42 43" is 17 characters. A short row is padded to column 54, the width of a
    // full row's 6 + 16 × 3, so its characters line up under a full row's.
    EXPECT_EQ(lines[3], " 010  40 41 42 43" + std::string(54 - 17, ' ') + "@ABC");
    EXPECT_EQ(lines[2].size(), 54u + 16u);

    stream->clear();
    // Even with no data, the two header lines are still written.
    Trace().hexDump(0x8000, data, 0);
    EXPECT_EQ(messages(stream->text()).size(), 2u);
}

// A false flag truncates the file and a true flag appends to it, and each write reaches the file
// at once. The sandbox maps the C:\mvksystem path to its own folder, which writing the placeholder
// creates.
TEST(LibraryOutputStream, FileStreamAppendsOrTruncates)
{
    vela_test::ScopedSandbox sandbox;
    const char* path = "C:\\mvksystem\\library_stream_test.log";
    sandbox.WriteFile("mvksystem/placeholder", "");
    {
        Common::OutputStreamToFile file(path, false);
        ASSERT_TRUE(file.isOpen());
        file.write(std::string("one"));
        EXPECT_EQ(sandbox.ReadFile("mvksystem/library_stream_test.log"), "one"); // flushed at once
    }
    {
        Common::OutputStreamToFile file(path, true);
        file.write(std::string("two"));
    }
    EXPECT_EQ(sandbox.ReadFile("mvksystem/library_stream_test.log"), "onetwo");
    {
        Common::OutputStreamToFile file(path, false);
        file.write(std::string("three"));
    }
    EXPECT_EQ(sandbox.ReadFile("mvksystem/library_stream_test.log"), "three");

    // If the folder does not exist, the stream reports it is not open and ignores writes rather
    // than failing.
    Common::OutputStreamToFile missing("C:\\no such folder\\y.log", false);
    EXPECT_FALSE(missing.isOpen());
    missing.write(std::string("ignored"));
}

} // namespace
