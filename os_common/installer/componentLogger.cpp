#include "os_common/installer/componentLogger.h"

#include "os_common/threads/commonLock.h"

#include <cstdarg>

ComponentLogger::ComponentLogger() : summaryStream(&summaryBuffer), errorStream(&errorBuffer) {}

ComponentLogger::~ComponentLogger() = default;

void ComponentLogger::Print(int level, const char* format, ...)
{
    if (format == nullptr) {
        return;
    }
    PrintInterface* destinations[4] = {
        (level & (SetupLog | Install)) ? static_cast<PrintInterface*>(&setupLogStream) : nullptr,
        (level & (EngineeringLog | Install)) ? static_cast<PrintInterface*>(&engineeringLogStream) : nullptr,
        (level & (Summary | Install)) ? static_cast<PrintInterface*>(&summaryStream) : nullptr,
        (level & Errors) ? static_cast<PrintInterface*>(&errorStream) : nullptr,
    };
    for (int i = 0; i < 4; ++i) {
        PrintInterface* destination = destinations[i];
        if (destination == nullptr) {
            continue;
        }
        const bool collector = i >= 2;
        va_list arguments;
        va_start(arguments, format);
        try {
            CommonLock lock(collector ? &collectorMutex : nullptr, true);
            destination->VPrintf(format, arguments);
        } catch (...) {
            va_end(arguments);
            throw;
        }
        va_end(arguments);
    }
}

std::string ComponentLogger::GetSummaryText()
{
    CommonLock lock(&collectorMutex, true);
    return summaryBuffer.str();
}

std::string ComponentLogger::GetErrorText()
{
    CommonLock lock(&collectorMutex, true);
    return errorBuffer.str();
}

FunctionLogStream<CommonMutex>* ComponentLogger::GetSetupLogStream()
{
    return &setupLogStream;
}

FileLogStream<FileManager::FileHandler, CommonMutex>* ComponentLogger::GetEngineeringLogStream()
{
    return &engineeringLogStream;
}

OutputLogStream* ComponentLogger::GetSummaryStream()
{
    return &summaryStream;
}

OutputLogStream* ComponentLogger::GetErrorStream()
{
    return &errorStream;
}

int ComponentLogger::AddToCounter(int outcome, int n)
{
    CommonLock lock(&counterMutex, true);
    int& count = counters[outcome];
    count += n;
    return count;
}

int ComponentLogger::GetCounter(int outcome)
{
    CommonLock lock(&counterMutex, true);
    return counters[outcome];
}

int ComponentLogger::TakeCounter(int outcome)
{
    CommonLock lock(&counterMutex, true);
    int& count = counters[outcome];
    const int taken = count;
    count = 0;
    return taken;
}

void ComponentLogger::ClearCounters()
{
    CommonLock lock(&counterMutex, true);
    counters.clear();
}

std::string ComponentLogger::GetOutcomeSentence(int outcome)
{
    if (outcome < FlashFailed || outcome > InterruptedFailed) {
        return std::string();
    }
    const int n = GetCounter(outcome);
    if (n == 0) {
        return std::string();
    }
    const bool one = n == 1;
    const std::string count = std::to_string(n);
    switch (outcome) {
    case FlashFailed:
        return count + " flash " + (one ? "attempt" : "attempts") + " failed";
    case ComponentSkipped:
        return "Vela Component opted to not flash " + count + (one ? " device" : " devices");
    case UserSkipped:
        return "User opted to not flash " + count + (one ? " device" : " devices");
    case Activated:
        return count + " new FW " + (one ? "image has" : "images have") + " been activated";
    case RebootNeeded:
        return "Reboot needed to activate " + count + " new FW " + (one ? "image" : "images");
    case PowerCycleNeeded:
        return "Power cycle needed to activate " + count + " new FW " + (one ? "image" : "images");
    default:
        return count + " flash " + (one ? "attempt" : "attempts") + " failed due to user interrupt";
    }
}

std::string ComponentLogger::GetOutcomeSummary()
{
    std::string summary;
    for (int outcome = FlashFailed; outcome <= InterruptedFailed; ++outcome) {
        const std::string sentence = GetOutcomeSentence(outcome);
        if (sentence.empty()) {
            continue;
        }
        if (!summary.empty()) {
            summary += "\n";
        }
        summary += sentence;
    }
    return summary;
}
