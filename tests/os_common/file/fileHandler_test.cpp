/*
 * Tests FileManager::FileHandler, the path helper functions and Directory inside a ScopedSandbox,
 * where the "C:" paths used here refer to files the sandbox writes and reads on the host. A
 * FileHandler stores a path and an integer mode at construction but opens nothing. Open, Reopen
 * and Close drive its state, and reads, writes and seeks report -1 whenever no usable stream
 * exists. Directory hands out entry names one at a time through Next and can be reset, reopened or
 * closed.
 */
#include "os_common/file/fileHandler.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using FileManager::FileHandler;
using vela_test::ScopedSandbox;

// Pins each integer mode to its fopen-style string; 34 and 2 both give "w", 5 and 7 both give
// "a+", and 0 and 32 give an empty string.
TEST(FileHandlerModes, ModeStrings)
{
    const std::pair<int, std::string> cases[] = {
        {9, "rb"}, {4, "a"}, {34, "w"}, {5, "a+"}, {7, "a+"}, {3, "w+"}, {1, "r"}, {2, "w"},
        {12, "ab"}, {0, ""}, {8, "b"}, {32, ""}, {11, "w+b"},
    };
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(FileHandler("x", mode).GetModeString(), text) << mode;
    }
}

// Construction leaves the file closed even though it exists on disk, so every I/O call returns -1,
// an empty string or null until Open succeeds.
TEST(FileHandler, ConstructedClosed)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("a.txt", "abc");
    FileHandler file("C:\\a.txt", 2);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(file.Write("x"), -1);
    EXPECT_EQ(file.Write("x", 1), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Size(), -1);
    EXPECT_EQ(file.Seek(0, 1), -1);
    EXPECT_EQ(file.ReadAll(), "");
    EXPECT_EQ(file.GetFile(), nullptr);
    EXPECT_FALSE(file.IsReadable());
    EXPECT_FALSE(file.IsWritable());
    EXPECT_EQ(FileHandler(nullptr, 1).GetPath(), "");
}

TEST(FileHandler, OpenWithStoredPathAndMode)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("dir/data.txt", "0123456789");
    FileHandler file("C:/dir/data.txt", 1);
    // A null path and mode -1 make Open use the path and mode stored at construction.
    ASSERT_TRUE(file.Open(nullptr, -1));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.IsReadable());
    EXPECT_FALSE(file.IsWritable());
    EXPECT_EQ(file.GetPath(), "C:/dir/data.txt");
    FILE* stream = file.GetFile();
    // Opening an open file changes nothing.
    EXPECT_FALSE(file.Open("C:\\other.txt", 2));
    EXPECT_EQ(file.GetPath(), "C:/dir/data.txt");
    EXPECT_EQ(file.GetFile(), stream);
    EXPECT_EQ(file.GetMode(), 1);
    EXPECT_EQ(file.ReadAll(), "0123456789");
}

TEST(FileHandler, ModesWithoutAccessAreRefused)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("data.bin", "x");
    FileHandler file("C:\\data.bin", 1);
    // Modes 8, 0 and 32 give no read or write access and are refused, and a refused call leaves
    // the stored path as it was.
    EXPECT_FALSE(file.Open(nullptr, 8));
    EXPECT_FALSE(file.Open(nullptr, 0));
    EXPECT_FALSE(file.Open(nullptr, 32));
    EXPECT_FALSE(file.Open("C:\\elsewhere", 0));
    EXPECT_EQ(file.GetPath(), "C:\\data.bin"); // not changed by a refused mode
    EXPECT_TRUE(file.Open(nullptr, 9));
    EXPECT_EQ(file.GetModeString(), "rb");
}

TEST(FileHandler, WriteReadSeekSizeTell)
{
    ScopedSandbox sandbox;
    FileHandler file("C:\\out.txt", 34);
    ASSERT_TRUE(file.Open(nullptr, -1));
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.Write("hello "), 6);
    EXPECT_EQ(file.Write(""), 0);
    EXPECT_EQ(file.Write(nullptr), -1);
    EXPECT_EQ(file.Write("world!!", 5), 5);
    EXPECT_EQ(file.Print("\n"), 1);
    // Printf returns the number of characters written: "7-x" is 3.
    EXPECT_EQ(file.Printf("%d-%s", 7, "x"), 3);
    // The host file is read while the handler is still open, so each write must already be
    // flushed.
    EXPECT_EQ(sandbox.ReadFile("out.txt"), "hello world\n7-x"); // flushed on every write
    EXPECT_TRUE(file.Close());

    ASSERT_TRUE(file.Open(nullptr, 3)); // "w+" starts empty
    EXPECT_EQ(file.Write("0123456789"), 10);
    // Seek returns 0 or -1. Here origin 1 counts from the start (4 gives Tell 4), 0 from the
    // current position (4+1=5) and 2 from the end (10+3=13). A negative offset from the start and
    // origin 3 both fail and leave the position at 4.
    EXPECT_EQ(file.Seek(4, 1), 0);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.Tell(), 4); // Size keeps the position
    EXPECT_EQ(file.Seek(-1, 1), -1);
    EXPECT_EQ(file.Seek(2, 3), -1);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(1, 0), 0);
    EXPECT_EQ(file.Tell(), 5);
    // ReadAll reads from the current position to the end, not from the start.
    EXPECT_EQ(file.ReadAll(), "56789");
    EXPECT_EQ(file.Seek(3, 2), 0);
    EXPECT_EQ(file.Tell(), 13);
    file.Rewind();
    EXPECT_EQ(file.Tell(), 0);
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    char copy[32] = {};
    // The interface's Read returns the 6 bytes left after position 4, the same text ReadAll would
    // give.
    EXPECT_EQ(file.InputStreamableInterface::Read(copy, sizeof(copy)), 6); // what ReadAll gives
    EXPECT_EQ(std::string(copy, 6), "456789");
}

TEST(FileHandler, AppendStartsAtTheEnd)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("log.txt", "first\n");
    FileHandler file("C:\\log.txt", 4);
    ASSERT_TRUE(file.Open(nullptr, -1));
    // Append mode opens positioned at the end: "first\n" is 6 bytes.
    EXPECT_EQ(file.Tell(), 6);
    file.Write("second\n");
    file.Close();
    EXPECT_EQ(sandbox.ReadFile("log.txt"), "first\nsecond\n");

    FileHandler both("C:\\log.txt", 5); // "a+"
    ASSERT_TRUE(both.Open(nullptr, -1));
    // The file now holds 6+7=13 bytes, and "a+" still allows reading after a rewind.
    EXPECT_EQ(both.Tell(), 13);
    both.Rewind();
    EXPECT_EQ(both.ReadAll(), "first\nsecond\n");
}

TEST(FileHandler, CloseAndReopen)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("a.txt", "abc");
    FileHandler file("C:\\a.txt", 1);
    // Close returns false when nothing is open, including a second Close.
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.Open(nullptr, -1));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.Open(nullptr, -1));
    // Reopen switches the open stream to a new mode; -1 keeps the current "a", so both writes
    // append and give "abcde".
    EXPECT_TRUE(file.Reopen(4));
    EXPECT_EQ(file.GetModeString(), "a");
    EXPECT_EQ(file.Write("d"), 1);
    EXPECT_TRUE(file.Reopen(-1));
    EXPECT_EQ(file.Write("e"), 1);
    file.Close();
    EXPECT_EQ(sandbox.ReadFile("a.txt"), "abcde");
}

TEST(FileHandler, FileThatDisappearsIsNoLongerUsable)
{
    ScopedSandbox sandbox;
    FileHandler file("C:\\gone.txt", 34);
    ASSERT_TRUE(file.Open(nullptr, -1));
    EXPECT_EQ(file.Write("x"), 1);
    // After the host file is deleted, the handler reports closed and its calls fail. Close still
    // returns false, yet GetFile() is null afterwards, and a later Open creates the file again.
    std::filesystem::remove(sandbox.Host("gone.txt"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Write("y"), -1);
    EXPECT_EQ(file.Size(), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_FALSE(file.Close()); // the stream is released all the same
    EXPECT_EQ(file.GetFile(), nullptr);
    // And can be opened again (created anew).
    ASSERT_TRUE(file.Open(nullptr, -1));
    EXPECT_EQ(file.Write("z"), 1);
    EXPECT_EQ(sandbox.ReadFile("gone.txt"), "z");
}

TEST(FileHandler, NullBufferRaisesWithThePath)
{
    ScopedSandbox sandbox;
    FileHandler file("C:\\never.txt", 1);
    try {
        // FileHandler::Read adds "When reading from" and the path as detail, while the interface's
        // Read throws the bare message. A valid buffer on an unopened file returns -1.
        file.Read(nullptr, 4);
        FAIL() << "no exception";
    } catch (const IOBase::InvalidNullBufferException& error) {
        EXPECT_STREQ(error.what(), "Cannot read/write from/to a NULL buffer\n\tWhen reading from C:\\never.txt");
    }
    try {
        file.InputStreamableInterface::Read(nullptr, 4);
        FAIL() << "no exception";
    } catch (const IOBase::InvalidNullBufferException& error) {
        EXPECT_STREQ(error.what(), "Cannot read/write from/to a NULL buffer");
    }
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), -1);
}

TEST(FileHandler, OpenFailures)
{
    ScopedSandbox sandbox;
    FileHandler missing("C:\\missing.txt", 1);
    // Open fails when reading a missing file, when writing into a missing folder, and when the
    // path is empty.
    EXPECT_FALSE(missing.Open(nullptr, -1));
    FileHandler noFolder("C:\\no\\such\\folder.txt", 2);
    EXPECT_FALSE(noFolder.Open(nullptr, -1));
    FileHandler empty("", 2);
    EXPECT_FALSE(empty.Open(nullptr, -1));
}

TEST(FileFunctions, ExistsAndRemove)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("Log/Eng.log", "x");
    // FileExists ignores case and accepts either separator; a folder or an empty path is not a
    // file. RemoveFile fails once the file is gone.
    EXPECT_TRUE(FileManager::FileExists("C:\\log\\eng.LOG"));
    EXPECT_TRUE(FileManager::FileExists("C:/Log/Eng.log"));
    EXPECT_FALSE(FileManager::FileExists(""));
    EXPECT_FALSE(FileManager::FileExists("C:\\Log")); // a folder is not a file
    EXPECT_FALSE(FileManager::FileExists("C:\\Log\\none"));
    EXPECT_TRUE(FileManager::RemoveFile("C:/log/eng.log"));
    EXPECT_FALSE(sandbox.Exists("Log/Eng.log"));
    EXPECT_FALSE(FileManager::RemoveFile("C:/log/eng.log"));
}

TEST(FileFunctions, Paths)
{
    // JoinPath with a count of zero or less returns a single backslash. It does not collapse
    // separators, so a null part or a trailing backslash doubles the separator, while an empty
    // JoinPathList gives an empty string.
    EXPECT_EQ(FileManager::ToNativePath("C:/a/b\\c"), "C:\\a\\b\\c");
    EXPECT_EQ(FileManager::JoinPath(0), "\\");
    EXPECT_EQ(FileManager::JoinPath(-1), "\\");
    EXPECT_EQ(FileManager::JoinPath(2, "C:", "log"), "C:\\log");
    EXPECT_EQ(FileManager::JoinPath(3, "a", static_cast<const char*>(nullptr), "b"), "a\\\\b");
    EXPECT_EQ(FileManager::JoinPath(2, "dir\\", "f"), "dir\\\\f");
    EXPECT_EQ(FileManager::JoinPathList({"C:", "mvksystem", "log"}), "C:\\mvksystem\\log");
    EXPECT_EQ(FileManager::JoinPathList({}), "");

    // GetBaseName drops the folder and cuts at the extension wherever it appears ("a.xml.bak"
    // gives "a"). An empty extension keeps the full name, and a path ending in a separator yields
    // "".
    EXPECT_EQ(FileManager::GetBaseName("C:/dir/file.xml", ".xml"), "file");
    EXPECT_EQ(FileManager::GetBaseName("a.xml.bak", ".xml"), "a");
    EXPECT_EQ(FileManager::GetBaseName("C:\\dir\\", ".xml"), "");
    EXPECT_EQ(FileManager::GetBaseName("", ".xml"), "");
    EXPECT_EQ(FileManager::GetBaseName("C:\\dir\\file.xml", ""), "file.xml");
    EXPECT_EQ(FileManager::GetBaseName("file", ".xml"), "file");
}

TEST(Directory, ListsEveryEntryInOrder)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("pkg/TASK.xml", "");
    sandbox.WriteFile("pkg/qk1.xml", "");
    FileManager::Directory directory("C:/pkg");
    EXPECT_EQ(directory.GetPath(), "C:/pkg");
    std::vector<std::string> names;
    std::string name;
    while (directory.Next(name)) {
        names.push_back(name);
    }
    EXPECT_EQ(name, "");
    // "." and ".." come first, then names in an order that ignores case; plain byte order would
    // put TASK.xml before qk1.xml. After the last entry Next returns false and clears name.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "qk1.xml", "TASK.xml"}));
    EXPECT_FALSE(directory.Next(name));

    // Reset restarts from ".", and after Close, Next returns false.
    directory.Reset();
    ASSERT_TRUE(directory.Next(name));
    EXPECT_EQ(name, ".");
    directory.Close();
    EXPECT_FALSE(directory.Next(name));
}

TEST(Directory, MissingFolderHasNoEntries)
{
    ScopedSandbox sandbox;
    FileManager::Directory directory("C:\\missing");
    std::string name = "x";
    // A missing folder yields no entries, and Next still clears the caller's string.
    EXPECT_FALSE(directory.Next(name));
    EXPECT_EQ(name, "");
}

TEST(Directory, OpenAgainKeepsTheStartedFlag)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("d/a", "");
    FileManager::Directory directory("C:\\d");
    std::string name;
    ASSERT_TRUE(directory.Next(name));
    EXPECT_EQ(name, ".");
    // Calling Open again after an entry was handed out starts a new search but skips its first
    // entry, so the next name is "..".
    directory.Open(); // a new search, the first entry already counted as handed out
    ASSERT_TRUE(directory.Next(name));
    EXPECT_EQ(name, "..");
}

} // namespace
