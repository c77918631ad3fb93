// The component's control object: reads the command line and the package
// files, takes the hardware inventory, picks the devices this component may
// update, runs the flash tasks and ends every run with an exit exception
// that carries the internal status.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/systemRoot.h"
#include "os_common/installer/deviceFilters.h"
#include "os_common/installer/internalStatus.h"
#include "os_common/threads/taskInterface.h"
#include "os_common/timing/commonTime.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/taskXmlHandler.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ComponentLogger;

namespace VelaComponent {

class Decoder;
class FlashTask;

class Installer : public InstallerDeviceFilters {
public:
    // How a run ends. The code is the internal status; the text (message,
    // then a TAB-indented detail) becomes the summary.
    class InstallerExitException : public RuntimeExceptionBase {
    public:
        // The outcome of a run: its message and the worst task status.
        explicit InstallerExitException(const std::string& message, int code = NoFlashAttemptMade);
        InstallerExitException(const InstallerExitException& other) = default;
        InstallerExitException& operator=(const InstallerExitException& other) = default;

        void SetExitCode(int code) { SetCode(code); }

    protected:
        InstallerExitException(const std::string& message, const std::string& file, int line, int code);
        InstallerExitException(const std::exception& wrapped, int code);
    };

    class DependencyOrToolException : public InstallerExitException {
    public:
        DependencyOrToolException(const std::string& file, int line);
        explicit DependencyOrToolException(const std::exception& wrapped);
        DependencyOrToolException(const DependencyOrToolException& other) = default;
    };

    class EarlyReturnSuccess : public InstallerExitException {
    public:
        EarlyReturnSuccess(const std::string& file, int line);
        EarlyReturnSuccess(const EarlyReturnSuccess& other) = default;
    };

    class NoFlashAttemptMadeException : public InstallerExitException {
    public:
        NoFlashAttemptMadeException(const std::string& file, int line);
        NoFlashAttemptMadeException(const NoFlashAttemptMadeException& other) = default;
    };

    class FlashNotRequiredException : public InstallerExitException {
    public:
        FlashNotRequiredException(const std::string& file, int line);
        FlashNotRequiredException(const FlashNotRequiredException& other) = default;
    };

    // Task kind (0 host, 1 drive) -> group key -> the group's devices.
    typedef std::map<int, std::map<std::string, hal::DeviceSet>> DeviceGroups;
    typedef std::vector<FlashTask*> TaskList;

    // Printed in the log header.
    static const unsigned ComponentBuild;

    // Reads the clock; the logger belongs to the caller.
    explicit Installer(ComponentLogger* logger);
    virtual ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Initialisation in its fixed order. Returns when the component is ready
    // to install; otherwise throws an InstallerExitException.
    void Init(int argc, char** argv);
    // The install run; always ends by throwing an InstallerExitException.
    void Run();

    // ----- options
    void RegisterOptions();
    bool IsBootEnvironment();
    void ValidateOptions();
    const OptionParser& GetOptions() const { return options; }

    // ----- initialisation steps
    void ParseOptions(int argc, char** argv);
    void WriteLogHeader();
    void ReadTaskXml();
    void ReadComponentXml();
    void SetLibraryLogPath();
    void ReportOsInformation();

    std::string GetHeader();
    // The component XML's file name without its extension ("Component"
    // when empty).
    std::string GetComponentName() const;
    std::string GetComponentVersion() const;
    // Raise DependencyOrToolException when the path cannot be formed.
    std::string GetEngineeringLogPath() const;
    std::string GetLibraryLogPath() const;
    // The log folder, composed once from the "systemdrive" variable.
    static std::string GetLogFolder();
    static std::string MakeLogFolder(const std::string& systemDrive);
    static std::string GetSetupLogPath();
    static std::string GetComponentFolder();
    std::string FindTaskXml() const;
    std::string FindComponentXml() const;
    // A name that can be part of a file name: letters, digits, ".", "_"
    // and "-" only, and not "." or "..".
    static bool IsPlainFileName(const std::string& name);

    // ----- inventory, candidates and discovery
    void BuildHardwareInventory();
    // One line for each device the inventory found but could not read, or
    // read only in part, or set apart as not answering, naming it; then the
    // lists of devices set apart with a reason (their status, zoning,
    // restriction or SCSI level), and a line for each left out for how its
    // flash would take effect. Each ends with a line feed.
    const std::vector<std::string>& GetUnreadDeviceLines() const { return unreadDeviceLines; }
    void IdentifyCandidates();
    void ApplyCandidateFilters();
    void ResolveTakesEffect();
    static std::string FormatDeviceList(const hal::DeviceSet& devices, const std::string& title,
                                        const std::string& reason);
    int GetInstallState();
    hal::DeviceBase* GetOldestDevice();
    std::string GetCurrentVersionsText();
    void WriteDiscoveryXml(const std::string& path);

    const hal::DeviceSet& GetSupportedDevices() const { return supported; }
    const hal::DeviceSet& GetCandidates() const { return candidates; }

    // ----- the run
    hal::DeviceSet ReadSelection(const std::string& path);
    void Flash(hal::DeviceSet devices);
    void ApplyFinalFilters(hal::DeviceSet& devices);
    hal::DeviceSet SelectDeferred(hal::DeviceSet& devices);
    DeviceGroups GroupDevices(const hal::DeviceSet& devices);
    Decoder MakeDecoder();
    bool RunTasks(TaskList& tasks);
    int GetWorstStatus(TaskList& tasks, std::string& message);
    // The run's code and message: the worst task status when every task
    // completed, otherwise 106 with the incomplete-run message.
    int CombineResults(bool completed, TaskList& tasks, std::string& message);
    // After the tasks: each device a task left without its new image, or
    // with what it holds not known, gets a line among the device lines and
    // in the logs, unless the run's message (from the tasks that all
    // completed) names it already.
    void NameDevicesNotUpdated(const TaskList& tasks, bool completed, const std::string& message);

private:
    // Formats a log path of the component into a 512-character buffer;
    // empty when it does not fit or the component name is not plain.
    std::string FormatLogPath(bool library) const;
    std::string GetImageVersion(hal::DeviceBase* device) const;

    CommonTime startTime;
    OptionParser options;
    ComponentXmlHandler componentXml;
    TaskXmlHandler taskXml;
    hal::DeviceSet supported;
    hal::DeviceSet candidates;
    std::vector<std::string> unreadDeviceLines;
    ComponentLogger* logger;
    hal::SystemRoot systemRoot;
    // The run's flash tasks, owned until the installer is destroyed.
    std::vector<std::unique_ptr<TaskInterface>> tasks;
};

} // namespace VelaComponent
