/*
 * Exercises the layer's file-system calls against a ScopedSandbox whose host folder backs drive
 * C:, with helpers that write, read and check host files directly. The tests cover handle I/O and
 * seeking, creation dispositions and their last-error codes, folders and attributes,
 * FindFirstFileW listings, refusal of non-regular files, disk space taken from the simulated
 * machine, and the C runtime stream calls. Paths match without case and accept either slash. Host
 * names that a Windows folder could not hold are hidden. List gathers every name a pattern finds
 * and checks that the search ended with ERROR_NO_MORE_FILES.
 */
#include "platform/windows.h"

#include "fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

using vela_test::ScopedSandbox;

std::vector<std::u16string> List(const std::u16string& pattern, DWORD* error = nullptr)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // The error is captured at once, before any later call can overwrite the last error.
    if (find == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = GetLastError();
        }
        return names;
    }
    // FindFirstFileW already filled data with the first match, so it is recorded before asking for
    // the next.
    do {
        names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    // A search that stopped for any other reason fails here.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(WinFile, CreateWriteReadSeekSize)
{
    ScopedSandbox sandbox;
    // CREATE_NEW succeeds because the fresh sandbox has no such file yet.
    HANDLE file = CreateFileW(u"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(GetFileSize(file, nullptr), 11u);
    // Seeking to 6 in the 11-byte file leaves the five bytes of "world".
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    // The 16-byte request reads only the 5 left. The buffer was zeroed, so EXPECT_STREQ sees a
    // terminated string.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "world");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u); // end of file
    LARGE_INTEGER move{};
    move.QuadPart = -3;
    LARGE_INTEGER position{};
    // Three back from the 11-byte end gives position 8.
    ASSERT_TRUE(SetFilePointerEx(file, move, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 8);
    move.QuadPart = -100;
    // A move before the start fails with ERROR_NEGATIVE_SEEK.
    EXPECT_FALSE(SetFilePointerEx(file, move, &position, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    // The host file holds every byte written through the handle.
    EXPECT_EQ(sandbox.ReadFile("data.bin"), "hello world");
}

TEST(WinFile, Dispositions)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("old.txt", "old content");
    HANDLE file = CreateFileA("C:\\old.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // CREATE_ALWAYS on an existing file, named in other case, truncates it and succeeds, yet
    // leaves ERROR_ALREADY_EXISTS as the last error.
    file = CreateFileA("C:\\OLD.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(sandbox.ReadFile("old.txt"), "");

    file = CreateFileA("C:\\missing.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing parent folder gives ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND.
    file = CreateFileA("C:\\nofolder\\missing.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // OPEN_ALWAYS on a new file creates it and sets ERROR_SUCCESS, which tells it apart from
    // opening an existing one.
    file = CreateFileA("C:\\new.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(file);
    EXPECT_TRUE(sandbox.Exists("new.txt"));

    // Append-only access writes at the end.
    sandbox.WriteFile("log.txt", "a");
    file = CreateFileA("C:\\log.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "b", 1, &done, nullptr));
    CloseHandle(file);
    EXPECT_EQ(sandbox.ReadFile("log.txt"), "ab");
}

TEST(WinFile, ReadOnlyHandleRefusesWrites)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("r.txt", "x");
    HANDLE file = CreateFileW(u"C:\\r.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // done starts at 7 to show that the failed write resets it to 0.
    DWORD done = 7;
    EXPECT_FALSE(WriteFile(file, "y", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(done, 0u);
    CloseHandle(file);
    // A handle that was never valid fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, nullptr, 0, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WinFile, FoldersAttributesAndDeletion)
{
    ScopedSandbox sandbox;
    // The drive root reports only the folder bit.
    EXPECT_EQ(GetFileAttributesW(u"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(CreateDirectoryW(u"C:\\MvkSystem", nullptr));
    // Folder names compare without case, so the lower-case create finds the first folder.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\mvksystem", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // One level is made at a time, so a missing parent fails.
    EXPECT_FALSE(CreateDirectoryA("C:\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryA("C:\\mvksystem\\log", nullptr));
    EXPECT_TRUE(sandbox.Exists("MvkSystem/log"));

    sandbox.WriteFile("MvkSystem/log/x.txt", "x");
    // A file reports FILE_ATTRIBUTE_ARCHIVE alone, and the upper-case path finds the lower-case
    // file.
    EXPECT_EQ(GetFileAttributesA("C:\\MVKSYSTEM\\LOG\\X.TXT"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA("C:\\mvksystem\\log"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("C:\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Each call on the wrong kind of entry has its own error: ERROR_DIR_NOT_EMPTY for a full
    // folder, ERROR_ACCESS_DENIED for deleting a folder as a file, and ERROR_DIRECTORY for
    // removing a file as a folder.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\mvksystem\\log"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileW(u"C:\\mvksystem\\log"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(RemoveDirectoryA("C:\\mvksystem\\log\\x.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileW(u"C:\\mvksystem\\log\\X.txt"));
    // A second delete of the same file finds nothing.
    EXPECT_FALSE(DeleteFileA("C:\\mvksystem\\log\\x.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryA("C:\\mvksystem\\log"));
    EXPECT_FALSE(sandbox.Exists("MvkSystem/log"));
}

TEST(WinFile, FolderOpensOnlyWithBackupSemantics)
{
    ScopedSandbox sandbox;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, and the call fails with
    // ERROR_ACCESS_DENIED.
    HANDLE folder = CreateFileW(u"C:\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(folder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    folder = CreateFileW(u"C:\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    CloseHandle(folder);
}

TEST(WinFile, FindListsInAFixedSortedOrder)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("pkg/qk1234.xml", "");
    sandbox.WriteFile("pkg/TASK.xml", "");
    sandbox.WriteFile("pkg/b.fw", "");
    sandbox.WriteFile("pkg/A.FW", "");
    sandbox.WriteFile("pkg/sub/inner.txt", "");
    // "." and ".." come first, then names sorted without case, so A.FW precedes b.fw and sub
    // precedes TASK.xml. The folder sub is listed, but not its contents.
    EXPECT_EQ(List(u"C:\\pkg\\*"),
              (std::vector<std::u16string>{u".", u"..", u"A.FW", u"b.fw", u"qk1234.xml", u"sub", u"TASK.xml"}));
    // "*.*" also matches names without a dot, giving the same seven entries through forward
    // slashes.
    EXPECT_EQ(List(u"C:/pkg/*.*").size(), 7u);
    EXPECT_EQ(List(u"C:\\PKG\\*.fw"), (std::vector<std::u16string>{u"A.FW", u"b.fw"}));
    EXPECT_EQ(List(u"C:\\pkg\\QK*.XML"), (std::vector<std::u16string>{u"qk1234.xml"}));
    EXPECT_EQ(List(u"C:\\pkg\\task.xml"), (std::vector<std::u16string>{u"TASK.xml"}));
    // "?" matches exactly one character, so only the one-letter stems match.
    EXPECT_EQ(List(u"C:\\pkg\\?.fw"), (std::vector<std::u16string>{u"A.FW", u"b.fw"}));
    // The drive's root has no "." and "..".
    EXPECT_EQ(List(u"C:\\*"), (std::vector<std::u16string>{u"pkg"}));

    DWORD error = 0;
    // A pattern with no match in an existing folder gives ERROR_FILE_NOT_FOUND, and a missing
    // folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(List(u"C:\\pkg\\*.none", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(List(u"C:\\missing\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAW data{};
    // A wildcard-free pattern naming a folder finds the folder itself, not its contents.
    HANDLE find = FindFirstFileW(u"C:\\pkg\\sub", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(find);
}

TEST(WinFile, FindSkipsHostNamesNoWindowsFolderCanHold)
{
    // A package file named "..\\<hex>.fw" on the host must not be listed:
    // handed back, its name would lead one folder above the package.
    ScopedSandbox sandbox;
    // Host names holding a backslash, a colon or a control character cannot be Windows names, so
    // each is left out of every listing.
    sandbox.WriteFile("pkg/..\\0badc0de.fw", "outside");
    sandbox.WriteFile("pkg/sub\\x.fw", "");
    sandbox.WriteFile("pkg/c:d.fw", "");
    sandbox.WriteFile("pkg/tab\t.fw", "");
    sandbox.WriteFile("pkg/good.fw", "");
    // This file sits at the sandbox root, one level above pkg, where the first name would lead.
    sandbox.WriteFile("0badc0de.fw", "the folder above");
    EXPECT_EQ(List(u"C:\\pkg\\*.fw"), (std::vector<std::u16string>{u"good.fw"}));
    // With "*", only ".", ".." and the one valid name remain.
    EXPECT_EQ(List(u"C:\\pkg\\*"), (std::vector<std::u16string>{u".", u"..", u"good.fw"}));
}

TEST(WinFile, OnlyRegularFilesOpen)
{
    // A FIFO would block the opener for ever; it is refused at once.
    ScopedSandbox sandbox;
    // mkfifo makes a named pipe on the host where the sandbox looks for TASK.xml.
    ASSERT_EQ(mkfifo(sandbox.Host("TASK.xml").c_str(), 0600), 0);
    // Every access and disposition pairing is refused. SetLastError(0) first makes sure the code
    // comes from this call.
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
        for (const DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{OPEN_ALWAYS}}) {
            SetLastError(0);
            EXPECT_EQ(CreateFileW(u"C:\\task.xml", access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
    }
    // The runtime open path refuses it the same way for each mode, the writing ones included, with
    // errno EACCES.
    for (const char* mode : {"r", "rb", "w", "a", "r+"}) {
        errno = 0;
        EXPECT_EQ(_fsopen("C:\\TASK.xml", mode, _SH_DENYNO), nullptr) << mode;
        EXPECT_EQ(errno, EACCES) << mode;
    }
    // The FIFO is refused as a copy source, and no target is left behind.
    EXPECT_FALSE(CopyFileW(u"C:\\TASK.xml", u"C:\\copy.xml", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(sandbox.Exists("copy.xml"));
    // Regular files still open as before, their handles blocking as usual.
    sandbox.WriteFile("qk1.xml", "<x/>");
    HANDLE file = CreateFileW(u"C:\\qk1.xml", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(got, 4u);
    CloseHandle(file);
}

TEST(WinFile, FindDataCarriesSizes)
{
    ScopedSandbox sandbox;
    sandbox.WriteFile("five.bin", "12345");
    WIN32_FIND_DATAW data{};
    // Found by a name in other case, the entry carries the name as stored on the host.
    HANDLE find = FindFirstFileW(u"C:\\FIVE.BIN", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"five.bin");
    // A 5-byte size fits in the low 32 bits, so the high part is 0.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    // This only checks that a write time was filled in, not its value.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(find);
}

TEST(WinFile, DiskSpaceComesFromTheMachine)
{
    // The machine description sets the disk figures, so the results are exact.
    ScopedSandbox sandbox(vela_test::MachineWithOs({{"diskTotalBytes", 1000}, {"diskFreeBytes", 400}}));
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &available, &total, &free));
    EXPECT_EQ(available.QuadPart, 400u);
    EXPECT_EQ(total.QuadPart, 1000u);
    EXPECT_EQ(free.QuadPart, 400u);
    // A missing folder fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\missing\\", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(WinFile, RuntimeStreams)
{
    ScopedSandbox sandbox;
    FILE* out = _fsopen("C:\\stream.txt", "w", _SH_DENYNO);
    ASSERT_NE(out, nullptr);
    std::fputs("line\r\n", out);
    std::fclose(out);
    EXPECT_EQ(sandbox.ReadFile("stream.txt"), "line\r\n"); // no text-mode translation

    // Opened in "rt" by a name in other case, the read still returns all 6 bytes, CR included.
    FILE* in = _wfopen(u"C:\\STREAM.TXT", u"rt");
    ASSERT_NE(in, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), in), 6u);
    std::fclose(in);

    // Append mode writes after the existing bytes.
    FILE* append = _wfsopen(u"C:\\stream.txt", u"ab", _SH_DENYNO);
    ASSERT_NE(append, nullptr);
    std::fputs("more", append);
    std::fclose(append);
    EXPECT_EQ(sandbox.ReadFile("stream.txt"), "line\r\nmore");

    // Opening fails for a missing file when reading and for a missing parent folder when writing.
    EXPECT_EQ(_fsopen("C:\\missing.txt", "r", _SH_DENYNO), nullptr);
    EXPECT_EQ(_fsopen("C:\\nofolder\\x.txt", "w", _SH_DENYNO), nullptr);
    EXPECT_EQ(_fsopen("C:\\", "r", _SH_DENYNO), nullptr); // a folder does not open
    // An unknown mode letter and a ccs= encoding suffix are both refused.
    EXPECT_EQ(_fsopen("C:\\stream.txt", "q", _SH_DENYNO), nullptr);
    EXPECT_EQ(_fsopen("C:\\stream.txt", "r, ccs=UTF-8", _SH_DENYNO), nullptr);

    FILE* stream = nullptr;
    // _wfopen_s returns 0 and sets stream on success.
    EXPECT_EQ(_wfopen_s(&stream, u"C:\\stream.txt", u"r+"), 0);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    // _wremove matches without case and returns -1 once the file is gone.
    EXPECT_EQ(_wremove(u"C:\\Stream.txt"), 0);
    EXPECT_FALSE(sandbox.Exists("stream.txt"));
    EXPECT_EQ(_wremove(u"C:\\Stream.txt"), -1);
}

} // namespace
