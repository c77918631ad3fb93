/*
 * Drives the component's one object through its life. GetInstance creates it under a mutex,
 * InitFromArguments or RefuseArguments prepares it, Install runs the installer once through
 * RunAndSummarize, and DestroyInstance deletes it. The constructor points the debug tracer at the
 * logger's engineering stream and points the setup stream at SetupLogCallback, which forwards each
 * line to the framework's log. Failures at each stage are caught and recorded by Fail or
 * FailUnknown into status and summary, and Finish then maps the internal status through statusMap.
 * The summary is held as deviceLines plus summary, so Install can fit it to the host's buffer with
 * FitSummary.
 */
#include "os_common/installer/componentMain.h"
#include "os_common/flash/backgroundActivityControl.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/installer/installerSupport.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/installer/summaryFitting.h"
#include "os_common/logging/debugTracer.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

using VelaComponent::Installer;

namespace {

// Guards g_instance for GetInstance, PeekInstance and DestroyInstance.
std::mutex g_instanceMutex;
ComponentMain* g_instance = nullptr;

const int kBothLogs = ComponentLogger::SetupLog | ComponentLogger::EngineeringLog;

// Copies at most capacity units of the text, each byte widened to one unit,
// and a terminator after them; the number copied.
DWORD CopyWidened(const std::string& text, LPWSTR buffer, DWORD capacity)
{
    // The count is the smaller of the text length and the capacity. A 10-byte text with capacity 4
    // copies 4 units and puts the terminator at buffer[4], so the buffer must hold capacity plus
    // one units.
    const DWORD count = static_cast<DWORD>(std::min<size_t>(text.size(), capacity));
    for (DWORD i = 0; i < count; ++i) {
        // The cast through unsigned char makes bytes above 0x7F widen to 0x80–0xFF instead of
        // sign-extending.
        buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    }
    buffer[count] = 0;
    return count;
}

std::string SummaryBlock(const std::string& outcome)
{
    // An empty outcome yields no block at all, so the printed summary has no "Summary Messages"
    // heading.
    if (outcome.empty()) {
        return std::string();
    }
    // The leading newline and the trailing blank line set the block apart from "Vela Component
    // Finished" above and "Exit Status" below.
    return "\nSummary Messages\n================\n" + outcome + "\n\n";
}

} // namespace

// The installer keeps the logger's address. A status of 0 and installed false mean nothing has run
// or failed yet.
ComponentMain::ComponentMain()
    : initialised(false), installer(&logger), status(0), installed(false)
{
    // Tracer output reaches the engineering stream from construction on, before any log file is
    // chosen.
    DebugTracer::SetSink(logger.GetEngineeringLogStream());
    logger.GetEngineeringLogStream()->SetTimeStamps(true);
    // Each finished setup-log line goes to the static callback, which reaches the object through
    // GetInstance.
    logger.GetSetupLogStream()->SetFunction(&ComponentMain::SetupLogCallback);
}

ComponentMain::~ComponentMain()
{
    // SetSink returns the sink it replaced. Only the logger's own stream is removed; any other
    // sink found there is put back.
    PrintInterface* sink = DebugTracer::SetSink(nullptr);
    if (sink != logger.GetEngineeringLogStream()) {
        DebugTracer::SetSink(sink);
    }
    // The hardware interface outlives this object: it must not reach the
    // logger's streams any more.
    VelaComponent::LibraryContext::Withdraw();
}

ComponentMain* ComponentMain::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    // Creation happens under the lock, so concurrent first calls still make a single object.
    if (g_instance == nullptr) {
        g_instance = new ComponentMain();
    }
    return g_instance;
}

ComponentMain* ComponentMain::PeekInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    return g_instance;
}

void ComponentMain::DestroyInstance()
{
    // The pointer is taken and cleared under the lock and deleted outside it. The destructor's
    // work therefore never runs while holding g_instanceMutex, and PeekInstance sees null
    // meanwhile.
    ComponentMain* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        doomed = g_instance;
        g_instance = nullptr;
    }
    delete doomed;
}

void ComponentMain::SetupLogCallback(const WCHAR* text)
{
    // A null line is dropped; otherwise GetInstance is used, which creates the object if none
    // exists.
    if (text == nullptr) {
        return;
    }
    ComponentMain* component = GetInstance();
    if (CCmpLog2* log = component->GetLog()) {
        // The text goes in as an argument to "%s", so percent signs inside it are not read as
        // format directives.
        log->Write(CCmpLog2::kMain, CCmpLog2::kInfo, nullptr, 0, WIDE("%s"), text);
    }
}

// ------------------------------------------------------------ initialisation

bool ComponentMain::InitFromArguments(int argc, char** argv)
{
    // Cleared first, so any failure path below leaves the component not ready.
    initialised = false;
    try {
        CBaseComponent::Initialize();
        status = 0;
        try {
            statusMap.AddDefaultMapping();
        } catch (const std::exception& caught) {
            // Wrap rethrows as a DependencyOrToolException. That is an exit exception, so the
            // first catch below turns it into the status and summary.
            VelaComponent::InstallerSupport::Wrap(caught, "exception while initializing status code mapper");
        }
        installer.Init(argc, argv);
        // The engineering log path depends on the component name and start time that Init sets up,
        // so the log is opened after Init.
        OpenEngineeringLog();
        initialised = true;
        return true;
    } catch (const Installer::InstallerExitException& caught) {
        // An exit exception replaces the summary with its own text and sets its code. Other
        // exceptions append their text and set DependencyOrTool.
        Fail(caught);
    } catch (const std::exception& caught) {
        Fail(caught);
    } catch (...) {
        FailUnknown();
    }
    return false;
}

void ComponentMain::RefuseArguments(const std::string& reason)
{
    initialised = false;
    try {
        // Framework and status-map errors are ignored here, so that the reason is always recorded
        // by Fail below.
        CBaseComponent::Initialize();
        statusMap.AddDefaultMapping();
        logger.Print(kBothLogs | ComponentLogger::Errors, "%s\n", reason.c_str());
    } catch (const std::exception&) {
    }
    Installer::DependencyOrToolException refusal(__FILE__, __LINE__);
    refusal << reason;
    // Fail stores the refusal's DependencyOrTool code and its text as the summary.
    Fail(Installer::DependencyOrToolException(refusal));
}

void ComponentMain::OpenEngineeringLog()
{
    auto* stream = logger.GetEngineeringLogStream();
    // Time stamps are off while the text buffered since construction is written out as one block.
    // They are switched back on on both paths.
    stream->SetTimeStamps(false);
    try {
        stream->SetFile(installer.GetEngineeringLogPath().c_str(), false);
        // What "%s\n" would print, without the formatter's passes and copies
        // over a text of megabytes.
        std::string buffered = stream->GetText();
        buffered += '\n';
        // The newline stands in for "\n" after the buffered text.
        stream->Write(buffered.c_str());
    } catch (...) {
        try {
            // On failure the stream is set back to no file and the exception is rethrown to
            // InitFromArguments. An error from that reset is dropped so the original exception
            // survives.
            stream->SetFile("", false);
        } catch (...) {
        }
        stream->SetTimeStamps(true);
        throw;
    }
    stream->SetTimeStamps(true);
}

void ComponentMain::Fail(const Installer::InstallerExitException& caught)
{
    status = caught.GetCode();
    // Uses "=", not "+=" as the other overloads do, so an exit exception's text replaces anything
    // recorded before it.
    summary = std::string(caught.what()) + "\n";
}

void ComponentMain::Fail(const std::exception& caught)
{
    status = VelaComponent::DependencyOrTool;
    summary += std::string(caught.what()) + "\n";
}

void ComponentMain::FailUnknown()
{
    status = VelaComponent::DependencyOrTool;
    summary += "Unknown Exception\n";
}

// --------------------------------------------------------------------- run

int ComponentMain::Install(DWORD, ULONG_PTR, LPWSTR message, DWORD length, LPCWSTR)
{
    // The host's other arguments are ignored.
    return Install(message, length);
}

int ComponentMain::Install(LPWSTR buffer, DWORD capacity)
{
    // The installer runs at most once per load; a repeated Install answers
    // what the first one did.
    if (!installed) {
        installed = true;
        // Later calls return this status and rebuild the buffer text from the same summary.
        status = RunAndSummarize();
    }
    if (buffer != nullptr) {
        // The outcome ends the text whatever the number of devices named
        // before it; the logs hold every line.
        CopyWidened(VelaComponent::FitSummary(deviceLines, summary, capacity), buffer, capacity);
    }
    return status;
}

int ComponentMain::RunAndSummarize()
{
    std::string outcome;
    try {
        // The installer runs only when initialisation succeeded and left status 0. Otherwise the
        // summary reports the initialisation failure.
        if (initialised && status == 0) {
            RunInstaller();
        }
        AppendDeviceNotes();
        outcome = logger.GetOutcomeSummary();
        // If any flash failed or any component was skipped, the outcome points the reader to the
        // setup log.
        if (logger.GetCounter(ComponentLogger::FlashFailed) + logger.GetCounter(ComponentLogger::ComponentSkipped) !=
            0) {
            outcome += "\nSee log at " + Installer::GetSetupLogPath() + " for details";
        }
        // Finish maps the status before it is printed, so "Exit Status" shows the host's value.
        Finish();
        const std::string block = SummaryBlock(outcome);
        logger.Print(kBothLogs, "============ Summary ============\nVela Component Finished\n%sExit Status: %d\n%s\n",
                     block.c_str(), status, Trim(GetSummaryText()).c_str());
        return status;
    } catch (const std::exception& caught) {
        Finish();
        summary += std::string(caught.what()) + "\n";
    } catch (...) {
        Finish();
    }
    // When building the summary itself threw, the status is forced to 0. A fixed 4096-byte text is
    // then written to stdout instead of the logs, and snprintf cuts off anything longer.
    status = 0;
    char text[4096];
    std::snprintf(text, sizeof(text), "============ Summary ============\nVela Component Finished\n%sExit Status: %d\n%s\n",
                  SummaryBlock(outcome).c_str(), status, Trim(GetSummaryText()).c_str());
    std::fputs(text, stdout);
    std::fflush(stdout);
    return status;
}

void ComponentMain::RunInstaller()
{
    try {
        // Its exit exception is caught below and recorded by the matching Fail.
        installer.Run();
        // The run always ends with an exit exception; one that returns has
        // no outcome and must not count as a success.
        status = VelaComponent::DependencyOrTool;
        summary += "The installer ended without an outcome\n";
    } catch (const Installer::InstallerExitException& caught) {
        Fail(caught);
    } catch (const std::exception& caught) {
        Fail(caught);
    } catch (...) {
        FailUnknown();
    }
}

void ComponentMain::AppendDeviceNotes()
{
    // The devices that could not be read come first, before what the run's
    // outcome says.
    deviceLines = installer.GetUnreadDeviceLines();
    for (const std::string& controller : VelaComponent::BackgroundActivityControl::GetControllersLeftPaused()) {
        // Adds one line for each controller that background-activity control still lists as
        // paused.
        summary += VelaComponent::BackgroundActivityControl::ResumeFailedLine(controller);
    }
}

std::string ComponentMain::GetSummaryText() const
{
    // The device lines come first, then the rest of the summary, in the same order the logs print
    // them.
    std::string text;
    for (const std::string& line : deviceLines) {
        text += line;
    }
    return text + summary;
}

void ComponentMain::Finish()
{
    try {
        // The internal status is logged before statusMap replaces it with the host's value.
        logger.Print(ComponentLogger::EngineeringLog, "Internal Exit Status: %d\n", status);
        status = statusMap.Map(status);
        AppendStatusText();
        logger.Print(kBothLogs, "See log at %s\n", logger.GetEngineeringLogStream()->GetFilePath().c_str());
    } catch (const std::exception& caught) {
        // A failure while mapping or logging sets status 0 and records the exception's text.
        status = 0;
        summary += std::string(caught.what()) + "\n";
    } catch (...) {
        status = 0;
        summary += "Unknown exception cleaning up\n";
    }
}

void ComponentMain::AppendStatusText()
{
    std::string path;
    try {
        // The path is read first so the failure text can name it. If GetFilePath itself throws,
        // the text names an empty path.
        path = logger.GetEngineeringLogStream()->GetFilePath();
        summary += statusMap.GetText(status) + "\n";
    } catch (...) {
        status = 0;
        summary += "When cleaning: Error when writing to log at " + path + "\n";
    }
}

// -------------------------------------------------------------- properties

int ComponentMain::GetVersionCurrent(LPWSTR out, DWORD length)
{
    try {
        const std::string text = installer.GetCurrentVersionsText();
        DWORD copied = 0;
        if (out != nullptr && length > 0) {
            copied = CopyWidened(text, out, length);
        }
        // Reports 1 only when at least one unit was copied. An empty text, a null buffer or a zero
        // length gives 0.
        return copied > 0 ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int ComponentMain::GetInstallState(LPVOID record, DWORD length, LPCWSTR)
{
    // A record too small to hold an int is left untouched.
    if (record == nullptr || length < sizeof(int)) {
        return 0;
    }
    return GetInstallState(static_cast<int*>(record));
}

int ComponentMain::GetInstallState(int* out)
{
    if (out == nullptr) {
        return 0;
    }
    try {
        const int state = installer.GetInstallState();
        // The installer's state is translated: 1 gives 2, 2 gives 1 and 3 gives 3. State 0 adds
        // the "No supported devices" line and gives 8 if status is nonzero, otherwise 6. Any other
        // state gives 8.
        switch (state) {
        case 1: *out = 2; break;
        case 2: *out = 1; break;
        case 3: *out = 3; break;
        case 0:
            summary += "No supported devices to flash\n";
            *out = status != 0 ? 8 : 6;
            break;
        default: *out = 8; break;
        }
        // The Install level reaches the setup log, the engineering log and the summary.
        logger.Print(ComponentLogger::Install, "Setting Install State: %d\n", *out);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}
