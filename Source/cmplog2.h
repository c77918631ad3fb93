// The setup log: "mvksetup.log" for the operator and the verbose log
// "mvksetup.verbose.log" (or the file named by CMPLOG2_VERBOSE_FILENAME) with
// time, source file and line, both in "%systemdrive%\mvksystem\log\" and
// shared with every other writer: each write goes to the current end.
#pragma once

#include "platform/windows.h"

#include <cstdarg>

class CCmpLog2 {
public:
    enum { kOpenFailed = 103 };

    // Destinations of Write.
    enum {
        kMain = 0,            // main log only
        kVerbose = 1,         // verbose log, with header
        kVerboseContinue = 2, // verbose log, continues the line
        kBoth = 3,            // main log, and verbose log with header
        kBothContinue = 4,    // both logs, no header
    };
    // Severities.
    enum { kInfo = 0, kWarning = 1, kError = 2, kCritical = 3 };

    CCmpLog2();
    virtual ~CCmpLog2();
    CCmpLog2(const CCmpLog2&) = delete;
    CCmpLog2& operator=(const CCmpLog2&) = delete;

    // Names the verbose log (a file in the log folder) for this process and
    // the processes it starts; the result of setting the variable.
    virtual BOOL SetVerboseFileName(LPCWSTR name);
    virtual void EnableVerbose();
    virtual int IsVerbose();
    // Creates the log folder and opens the files: 0, or 103 when one cannot
    // be opened.
    virtual int Open();
    virtual void Close();
    virtual int Write(int destination, int severity, LPCWSTR sourceFile, int line, LPCWSTR format, ...);

    int WriteV(int destination, int severity, LPCWSTR sourceFile, int line, LPCWSTR format, va_list args);

    LPCWSTR LogFolder() const { return folder_; }
    LPCWSTR MainPath() const { return main_.path; }
    LPCWSTR VerbosePath() const { return verboseFile_.path; }

private:
    struct FileRecord {
        HANDLE handle = INVALID_HANDLE_VALUE;
        WCHAR path[MAX_PATH] = {};
    };

    static bool IsOpen(const FileRecord& file);
    static int OpenFile(FileRecord& file);
    static void CloseFile(FileRecord& file);
    static void WriteText(FileRecord& file, LPCWSTR text);

    int verbose_ = 0;
    WCHAR folder_[MAX_PATH] = {};
    FileRecord main_;
    FileRecord verboseFile_;
};
