/*
 * Checks FileLogStream over the real file handler inside a sandbox, where the tests show C: paths
 * landing under the sandbox root. The stream keeps every text it is given, with LF turned into CR
 * LF, and also writes it to the file once SetFile has named one; SetFile's second argument picks
 * truncating over appending. When the file has vanished, the next write recreates it with the
 * whole kept text. Failures to open or write raise exceptions but leave the kept text in place and
 * the stream usable. A stub file type shows what happens to a file that opens but takes no writes.
 */
#include "os_common/logging/fileLogStream.h"
#include "os_dep_windows/synchronization/commonMutex.h"
#include "platform/clock.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using vela_test::ScopedSandbox;
// The file handler and the mutex are template parameters; here the real file handler is paired
// with a CommonMutex.
typedef FileLogStream<FileManager::FileHandler, CommonMutex> LogFile;

TEST(FileLogStream, WithoutAFileOnlyKeepsText)
{
    ScopedSandbox sandbox;
    LogFile stream;
    EXPECT_EQ(stream.GetFilePath(), "");
    // Write returns the input length (5), not the length of the stored CR LF form (6).
    EXPECT_EQ(stream.Write("line\n"), 5);
    EXPECT_EQ(stream.GetText(), "line\r\n");
    // Without SetFile, nothing reaches the disk.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.Root()));
}

TEST(FileLogStream, SetFileAppendsOrStartsEmpty)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("log/eng.log", "old\r\n");
    {
        LogFile stream;
        // false appends to what the file already holds, and the path is kept in the form given.
        stream.SetFile("C:\\log\\eng.log", false);
        EXPECT_EQ(stream.GetFilePath(), "C:\\log\\eng.log");
        stream.Write("new\n");
    }
    EXPECT_EQ(sandbox.ReadFile("log/eng.log"), "old\r\nnew\r\n");
    {
        LogFile stream;
        // true truncates, so the lines from the first block are gone.
        stream.SetFile("C:\\log\\eng.log", true);
        stream.Write("fresh\n");
    }
    EXPECT_EQ(sandbox.ReadFile("log/eng.log"), "fresh\r\n");
    {
        LogFile stream;
        // Forward slashes work too, and a missing file is created when its folder exists.
        stream.SetFile("C:/log/other.log", false);
        stream.Write("created\n");
    }
    EXPECT_EQ(sandbox.ReadFile("log/other.log"), "created\r\n");
}

TEST(FileLogStream, DeletedFileIsRecreatedWithEverything)
{
    ScopedSandbox sandbox;
    std::filesystem::create_directories(sandbox.Host("log"));
    LogFile stream;
    stream.Write("before file\n");
    stream.SetFile("C:\\log\\eng.log", false);
    stream.Write("one\n");
    // After the file is removed behind the stream, the next write recreates it with all kept text,
    // including the line written before SetFile.
    std::filesystem::remove(sandbox.Host("log/eng.log"));
    stream.Write("two\n");
    EXPECT_EQ(sandbox.ReadFile("log/eng.log"), "before file\r\none\r\ntwo\r\n");
    stream.Write("three\n");
    EXPECT_EQ(sandbox.ReadFile("log/eng.log"), "before file\r\none\r\ntwo\r\nthree\r\n");
}

TEST(FileLogStream, MissingFolderFailsToOpen)
{
    ScopedSandbox sandbox;
    LogFile stream;
    try {
        stream.SetFile("C:\\no\\x.log", false);
        FAIL() << "no exception";
    } catch (const LogFile::FailedSetFileException& error) {
        // The message names the path and ends with a number from the failed open.
        EXPECT_STREQ(error.what(), "Failed to open stream\n\tstream at <C:\\no\\x.log> (11)");
    }
    // The path stays set: later writes try to open it again, fail, and
    // still keep their text.
    EXPECT_EQ(stream.GetFilePath(), "C:\\no\\x.log");
    // The text is stored before the write fails.
    EXPECT_THROW(stream.Write("kept\n"), LogStreamBase::FailedWriteException);
    EXPECT_EQ(stream.GetText(), "kept\r\n");
    std::filesystem::create_directories(sandbox.Host("no"));
    stream.Write("then written\n");
    // Once the folder exists, the reopen succeeds and the file also receives the text whose write
    // failed earlier.
    EXPECT_EQ(sandbox.ReadFile("no/x.log"), "kept\r\nthen written\r\n");
}

TEST(FileLogStream, LostFileThatCannotBeRecreatedFailsTheWrite)
{
    ScopedSandbox sandbox;
    std::filesystem::create_directories(sandbox.Host("log"));
    LogFile stream;
    stream.SetFile("C:\\log\\eng.log", false);
    stream.Write("one\n");
    std::filesystem::remove_all(sandbox.Host("log"));
    try {
        stream.Write("two\n");
        FAIL() << "no exception";
    } catch (const LogStreamBase::FailedWriteException& error) {
        EXPECT_STREQ(error.what(), "Failed to open stream\n\tstream at <C:\\log\\eng.log> (14)");
    }
    EXPECT_EQ(stream.GetText(), "one\r\ntwo\r\n");
    // The lock was released: the stream goes on once the folder is back.
    std::filesystem::create_directories(sandbox.Host("log"));
    // The fresh SetFile holds only later writes: the text kept from before is not replayed here.
    stream.SetFile("C:\\log\\eng.log", false);
    stream.Write("three\n");
    EXPECT_EQ(sandbox.ReadFile("log/eng.log"), "three\r\n");
}

TEST(FileLogStream, NullPathReopensTheCurrentFile)
{
    ScopedSandbox sandbox;
    LogFile stream;
    stream.SetFile("C:\\eng.log", true);
    stream.Write("a\n");
    // A null path reopens the current file; true truncates it, so a is gone.
    stream.SetFile(nullptr, true);
    stream.Write("b\n");
    EXPECT_EQ(sandbox.ReadFile("eng.log"), "b\r\n");
    // false appends to the reopened file.
    stream.SetFile(nullptr, false);
    stream.Write("c\n");
    EXPECT_EQ(sandbox.ReadFile("eng.log"), "b\r\nc\r\n");
}

TEST(FileLogStream, InstallerStartUpSequence)
{
    ScopedSandbox sandbox;
    // A fixed virtual clock makes the time prefix in the expected text predictable.
    platform::ScopedVirtualClock clock(1767225600 + 4 * 86400 + 3 * 3600 + 4 * 60 + 7);
    std::filesystem::create_directories(sandbox.Host("mvksystem/log"));
    LogFile stream;
    // No file is set yet, so this line is only kept in the text.
    stream.Printf("%s\n", "early line");
    stream.SetTimeStamps(false);
    stream.SetFile("C:\\mvksystem\\log\\component.log", false);
    // Copies the kept text into the file by hand while time stamps are off, so it gets no prefix;
    // its own CR LF plus the added newline give the blank line.
    stream.Printf("%s\n", stream.GetText().c_str());
    stream.SetTimeStamps(true);
    stream.Printf("later %d\n", 1);
    EXPECT_EQ(sandbox.ReadFile("mvksystem/log/component.log"),
              "early line\r\n\r\n[ Jan 5 03:04:07 ] later 1\r\n");
    // GetText holds everything: the early line, its copy with the extra line end, and the stamped
    // line.
    EXPECT_EQ(stream.GetText(), "early line\r\nearly line\r\n\r\n[ Jan 5 03:04:07 ] later 1\r\n");
}

// A file whose writes always fail once open.
class StubbornFile {
public:
    StubbornFile(const char* path, int32_t) : path_(path) {}
    bool Close() { return open_ ? (open_ = false, true) : false; }
    bool Open(const char* path, int32_t)
    {
        if (path != nullptr) {
            path_ = path;
        }
        open_ = !path_.empty();
        ++opens;
        return open_;
    }
    bool IsOpen() { return open_; }
    // Exists mirrors the open state, so an open stub always looks present and only the write
    // itself fails.
    bool Exists() { return open_; }
    std::string GetPath() const { return path_; }
    // Reporting zero bytes written is what makes every write fail.
    int64_t Write(const char*) { return 0; }
    // Counts Open calls across all instances, so the test compares the value before and after a
    // write.
    static int opens;

private:
    std::string path_;
    bool open_ = false;
};
int StubbornFile::opens = 0;

TEST(FileLogStream, UnwritableFileFailsTheWrite)
{
    FileLogStream<StubbornFile, CommonMutex> stream;
    stream.SetFile("C:\\x.log", false);
    const int opens = StubbornFile::opens;
    try {
        stream.Write("x");
        FAIL() << "no exception";
    } catch (const LogStreamBase::FailedWriteException& error) {
        EXPECT_STREQ(error.what(), "Failed to write to stream\n\tFile no longer exists or is not writable");
    }
    // A failed write reopens the file once before raising.
    EXPECT_EQ(StubbornFile::opens, opens + 1); // reopened once
    // The input had no newline, so the kept text has no CR added.
    EXPECT_EQ(stream.GetText(), "x");
}

} // namespace
