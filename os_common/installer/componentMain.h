// The component's one setup-component object: initialises the installer when
// the library is loaded, runs it when the host calls Install, maps its
// internal status to the host's exit status and builds the summary text.
#pragma once

#include "Source/basecomp.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/installer.h"
#include "os_common/installer/zvruxStatus.h"

#include <string>
#include <vector>

class ComponentMain : public CBaseComponent {
public:
    ComponentMain();
    ~ComponentMain() override;

    // The process-wide object, created on first use.
    static ComponentMain* GetInstance();
    // The object if it exists; never creates it.
    static ComponentMain* PeekInstance();
    // Process detach: deletes the object.
    static void DestroyInstance();

    // The host's install: runs the installer once and copies the summary into
    // the buffer (capacity units, then a terminator after them); when the
    // devices named would not leave room for the outcome, only as many as
    // fit are named (FitSummary).
    int Install(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language) override;
    int Install(LPWSTR buffer, DWORD capacity);
    // The current firmware versions of the supported controllers and SEPs.
    int GetVersionCurrent(LPWSTR out, DWORD length) override;
    // Writes only the record's first 32-bit field.
    int GetInstallState(LPVOID record, DWORD length, LPCWSTR language) override;
    int GetInstallState(int* out);

    // Initialises the framework and the installer; true when the component
    // is ready to install.
    virtual bool InitFromArguments(int argc, char** argv);
    // The command line could not be handed to the installer: the run ends
    // with the dependency status and the reason as its summary.
    void RefuseArguments(const std::string& reason);

    int RunAndSummarize();
    void RunInstaller();
    // Names in the summary what the status does not tell: the devices the
    // inventory could not read (before everything else) and the controllers
    // that may still be paused.
    void AppendDeviceNotes();
    void Finish();
    void AppendStatusText();
    // The whole summary, as the logs hold it: the device lines, then the rest.
    std::string GetSummaryText() const;
    int GetStatus() const { return status; }
    bool IsInitialised() const { return initialised; }

    // Hands each finished setup-log line to the framework's setup log.
    static void SetupLogCallback(const WCHAR* text);

    VelaComponent::Installer& GetInstaller() { return installer; }
    ComponentLogger& GetLogger() { return logger; }

private:
    void OpenEngineeringLog();
    // Records the end of initialisation or of the run.
    void Fail(const VelaComponent::Installer::InstallerExitException& caught);
    void Fail(const std::exception& caught);
    void FailUnknown();

    bool initialised;
    VelaComponent::Installer installer;
    int status;
    // The summary: the lines naming devices, kept apart so that the host's
    // copy can leave some out, and the rest (the outcome).
    std::vector<std::string> deviceLines;
    std::string summary;
    VelaComponent::ZVRUXStatus statusMap;
    ComponentLogger logger;
    // Set when Install has run the installer; a later Install repeats the
    // first answer.
    bool installed;
};
