// The one log object of the component: prints to the setup log, the
// engineering log, the summary collector and the error collector by level
// bits, and keeps the outcome counters behind the summary sentences.
#pragma once

#include "os_common/file/fileHandler.h"
#include "os_common/logging/fileLogStream.h"
#include "os_common/logging/logStream.h"
#include "os_common/logging/safeLogStream.h"
#include "os_common/threads/nonCopyable.h"
#include "os_dep_windows/synchronization/commonMutex.h"

#include <map>
#include <sstream>
#include <string>

class ComponentLogger : public VelaComponent::NonCopyable {
public:
    // Level bits of Print.
    enum Level {
        SetupLog = 0x01,
        EngineeringLog = 0x02,
        Summary = 0x04,
        Errors = 0x08,
        // Setup log, engineering log and summary (not the error collector).
        Install = 0x10,
    };

    // Keys of the outcome counters.
    enum Outcome {
        FlashFailed = 0,
        ComponentSkipped = 1,
        UserSkipped = 2,
        Activated = 3,
        RebootNeeded = 4,
        PowerCycleNeeded = 5,
        InterruptedFailed = 6,
    };

    ComponentLogger();
    ~ComponentLogger() override;

    // printf-style; each destination chosen by level formats the text itself.
    // Nothing is added: callers end their lines themselves.
    virtual void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    virtual FunctionLogStream<CommonMutex>* GetSetupLogStream();
    virtual FileLogStream<FileManager::FileHandler, CommonMutex>* GetEngineeringLogStream();
    virtual OutputLogStream* GetSummaryStream();
    virtual OutputLogStream* GetErrorStream();

    virtual int AddToCounter(int outcome, int n);
    virtual int GetCounter(int outcome);
    virtual int TakeCounter(int outcome);
    virtual void ClearCounters();
    // Sentence for the key's count; empty for a count of 0 or an unknown key.
    virtual std::string GetOutcomeSentence(int outcome);
    // The non-empty sentences of keys 0 to 6 joined by "\n".
    virtual std::string GetOutcomeSummary();

    // Texts collected so far.
    std::string GetSummaryText();
    std::string GetErrorText();

private:
    std::ostringstream summaryBuffer;
    std::ostringstream errorBuffer;
    OutputLogStream summaryStream;
    OutputLogStream errorStream;
    // The two collectors have no lock of their own; the host's thread and
    // the flash worker may both print to them.
    CommonMutex collectorMutex;
    CommonMutex counterMutex;
    std::map<int, int> counters;
    FunctionLogStream<CommonMutex> setupLogStream;
    FileLogStream<FileManager::FileHandler, CommonMutex> engineeringLogStream;
};
