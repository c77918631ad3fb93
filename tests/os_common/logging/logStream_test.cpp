/*
 * Covers line formatting and the write paths shared by log streams. LogStreamBase turns each lone
 * LF into CR LF, can put a time prefix at each line start, and keeps the formatted text; pieces of
 * one line written separately share one prefix. OutputLogStream passes text unchanged to a
 * std::ostream and keeps nothing. FunctionLogStream also hands each formatted write to a callback
 * as wide text, and concurrent writers on it never split one another's writes.
 */
#include "os_common/logging/logStream.h"
#include "os_common/logging/safeLogStream.h"
#include "os_dep_windows/synchronization/commonMutex.h"
#include "platform/clock.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// 2026-01-05 03:04:07 UTC
constexpr int64_t kJan5 = 1767225600 + 4 * 86400 + 3 * 3600 + 4 * 60 + 7;
// The prefix expected while the clock is fixed at kJan5; the day is not zero-padded.
const std::string kPrefix = "[ Jan 5 03:04:07 ] ";

// LogStreamBase with nothing added: a stream that only keeps its formatted text.
class PlainStream : public LogStreamBase {
};

TEST(LogStreamFormat, LineEndsWithoutTimeStamps)
{
    PlainStream stream;
    EXPECT_EQ(stream.FormatLine("a\r\nb"), "a\r\nb");
    EXPECT_EQ(stream.FormatLine("a\nb"), "a\r\nb");
    // A lone CR is left alone, and an existing CR LF is not doubled, so \r\r\n stays as it is.
    EXPECT_EQ(stream.FormatLine("a\rb"), "a\rb");
    EXPECT_EQ(stream.FormatLine("a\n\n"), "a\r\n\r\n");
    EXPECT_EQ(stream.FormatLine(""), "");
    EXPECT_EQ(stream.FormatLine("\r\r\n"), "\r\r\n");
    EXPECT_EQ(stream.FormatLine("\r"), "\r");
    // Traced: the first \n becomes \r\n, the \r\n is kept, and the last \n becomes \r\n.
    EXPECT_EQ(stream.FormatLine("\n\r\n\n"), "\r\n\r\n\r\n");
}

TEST(LogStreamFormat, TimePrefixes)
{
    vela_test::ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock(kJan5);
    EXPECT_EQ(LogStreamBase::MakeTimePrefix(), kPrefix);
    PlainStream stream;
    stream.SetTimeStamps(true);
    // Each line start gets a prefix, including the unfinished y, but nothing follows a final line
    // end.
    EXPECT_EQ(stream.FormatLine("x\ny"), kPrefix + "x\r\n" + kPrefix + "y");
    EXPECT_EQ(stream.FormatLine("x\n"), kPrefix + "x\r\n");
    EXPECT_EQ(stream.FormatLine("\n"), kPrefix + "\r\n");
    EXPECT_EQ(stream.FormatLine("a\nb\n"), kPrefix + "a\r\n" + kPrefix + "b\r\n");
    EXPECT_EQ(stream.FormatLine("a\r\nb\r\n"), kPrefix + "a\r\n" + kPrefix + "b\r\n");
    EXPECT_EQ(stream.FormatLine("\r\n"), kPrefix + "\r\n");
    EXPECT_EQ(stream.FormatLine("\n\n"), kPrefix + "\r\n" + kPrefix + "\r\n");
    // Empty input gets no prefix.
    EXPECT_EQ(stream.FormatLine(""), "");
}

TEST(LogStreamFormat, PiecesOfOneLineGetOnePrefix)
{
    vela_test::ScopedSandbox sandbox;
    platform::ScopedVirtualClock clock(kJan5);
    PlainStream stream;
    stream.SetTimeStamps(true);
    // Write returns the input length; the prefix is not counted.
    EXPECT_EQ(stream.Write("x"), 1);
    EXPECT_EQ(stream.Write("y"), 1);
    EXPECT_EQ(stream.Write("\n"), 1);
    EXPECT_EQ(stream.Write("z\n"), 2);
    // x starts a line and gets the prefix; y continues it, so the stream remembers across writes
    // whether the last one ended a line.
    EXPECT_EQ(stream.GetText(), kPrefix + "xy\r\n" + kPrefix + "z\r\n");
    stream.SetTimeStamps(false);
    stream.Write("w\n");
    // Turning stamps off affects only the lines written afterwards.
    EXPECT_EQ(stream.GetText(), kPrefix + "xy\r\n" + kPrefix + "z\r\nw\r\n");
}

TEST(LogStreamBase, WritesKeepTheFormattedText)
{
    PlainStream stream;
    // A null text gives -1 from Write and Print, while a null buffer with a length raises.
    EXPECT_EQ(stream.Write(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(stream.Print(static_cast<const char*>(nullptr)), -1);
    EXPECT_THROW(stream.Write(nullptr, 3), IOBase::InvalidNullBufferException);
    EXPECT_EQ(stream.Write("ab\0cd", 5), 2); // the text ends at its zero byte
    // Printf returns the formatted length 3, which is stored as 12 followed by CR LF.
    EXPECT_EQ(stream.Printf("%d\n", 12), 3);
    EXPECT_EQ(stream.Print("p"), 1);
    EXPECT_EQ(stream.GetText(), "ab12\r\np");
}

TEST(OutputLogStream, WritesUnchangedAndKeepsNothing)
{
    std::ostringstream out;
    OutputLogStream stream(&out);
    EXPECT_EQ(stream.Write("a\nb"), 3);
    EXPECT_EQ(stream.Printf("%s", "c\r\n"), 3);
    // This stream does no CR LF conversion.
    EXPECT_EQ(out.str(), "a\nbc\r\n");
    EXPECT_EQ(stream.GetText(), "");
}

TEST(OutputLogStream, FailedOutputRaises)
{
    std::ostringstream out;
    // With badbit set, every write to the ostream fails.
    out.setstate(std::ios::badbit);
    OutputLogStream stream(&out);
    try {
        stream.Write("x");
        FAIL() << "no exception";
    } catch (const OutputLogStream::FailedWriteException& error) {
        EXPECT_STREQ(error.what(), "Failed to write data to terminal stream");
    }
    OutputLogStream none(nullptr);
    // A null output stream raises the same exception.
    EXPECT_THROW(none.Write("x"), OutputLogStream::FailedWriteException);
}

// Collects what the callback receives; it lives across tests, so the test clears it first.
std::vector<WideString> g_forwarded;

void Collect(const WCHAR* text)
{
    g_forwarded.emplace_back(text);
}

void Explode(const WCHAR*)
{
    throw std::runtime_error("sink exploded");
}

TEST(FunctionLogStream, ForwardsTheCrLfFormAsWideText)
{
    g_forwarded.clear();
    FunctionLogStream<CommonMutex> stream;
    stream.Write("kept only\n");
    // Before SetFunction, writes are only kept.
    EXPECT_TRUE(g_forwarded.empty());
    stream.SetFunction(Collect);
    stream.Write("a\nb\xE9");
    ASSERT_EQ(g_forwarded.size(), 1u);
    // Each byte is widened on its own: 0xE9 arrives as 0xFFE9, the value of a signed char widened,
    // not a decoded character.
    const WideString expected{WIDE('a'), WIDE('\r'), WIDE('\n'), WIDE('b'), static_cast<WCHAR>(0xFFE9)};
    EXPECT_EQ(g_forwarded[0], expected);
    // The kept text gets the same CR LF form.
    EXPECT_EQ(stream.GetText(), "kept only\r\na\r\nb\xE9");
    stream.SetFunction(nullptr);
    stream.Write("z");
    // Clearing the function stops forwarding.
    EXPECT_EQ(g_forwarded.size(), 1u);
}

TEST(FunctionLogStream, FailureIsWrappedAndTheLockReleased)
{
    FunctionLogStream<CommonMutex> stream;
    stream.SetFunction(Explode);
    try {
        stream.Write("x");
        FAIL() << "no exception";
    } catch (const LogStreamBase::FailedWriteException& error) {
        // The callback's std::exception message becomes the FailedWriteException message.
        EXPECT_STREQ(error.what(), "sink exploded");
    }
    EXPECT_EQ(stream.GetText(), "x"); // kept before the function ran
    stream.SetFunction(nullptr);
    // This write from another thread would block for good if the failed write had left the mutex
    // held.
    std::thread other([&stream] { stream.Write("y"); });
    other.join();
    EXPECT_EQ(stream.GetText(), "xy");
}

TEST(SafeLogStream, ConcurrentWritersKeepWholeTexts)
{
    FunctionLogStream<CommonMutex> stream;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&stream, t] {
            for (int i = 0; i < 200; ++i) {
                stream.Printf("%d:%03d\n", t, i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const std::string text = stream.GetText();
    // Each Printf gives 7 bytes, for example t=2 and i=5 give 2:005 plus CR LF, and there are 4
    // threads of 200 lines.
    EXPECT_EQ(text.size(), 4u * 200u * 7u);
    for (std::size_t i = 0; i < text.size(); i += 7) {
        // A CR LF at every 7-byte step shows no write was cut into by another thread's.
        EXPECT_EQ(text.substr(i + 5, 2), "\r\n") << i;
    }
}

} // namespace
