/*
 * Keeps process-wide pointers to the setup log and the option parser, plus the verbose log path,
 * all read and written under one mutex. Publish also installs the engineering-log sink while it
 * holds that lock, and Withdraw publishes null for all three. The getters only hand back the
 * pointers and never delete or copy the objects behind them.
 */
#include "os_common/installer/libraryContext.h"
#include "os_common/installer/engineeringLogSink.h"

#include <mutex>

namespace VelaComponent {

namespace {

std::mutex g_mutex;
PrintInterface* g_setupLog = nullptr;
const OptionParser* g_options = nullptr;
// This default stays until SetVerboseLogPath replaces it, and Withdraw does not reset it.
std::string g_verboseLogPath = "kivoapi_debug.log";

} // namespace

void LibraryContext::Publish(PrintInterface* engineeringLog, PrintInterface* setupLog, const OptionParser* options)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    SetEngineeringLogSink(engineeringLog);
    g_setupLog = setupLog;
    g_options = options;
}

void LibraryContext::Withdraw()
{
    Publish(nullptr, nullptr, nullptr);
}

PrintInterface* LibraryContext::GetSetupLogStream()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_setupLog;
}

const OptionParser* LibraryContext::GetOptionParser()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_options;
}

std::string LibraryContext::GetVerboseLogPath()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_verboseLogPath;
}

void LibraryContext::SetVerboseLogPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_verboseLogPath = path;
}

} // namespace VelaComponent
