// Generic base of a setup component: what the component knows about itself
// (package definition, install description, supported hardware and systems,
// installed file, setup log) and its answers to the host's questions.
#pragma once

#include "Source/cmplog2.h"
#include "Source/cstr.h"
#include "Source/mvkxmlreader.h"
#include "Source/w2kdevicelist.h"
#include "platform/windows.h"

#include <vector>

// Property ids of GetProperty.
#define MVKPROP_NAME 1
#define MVKPROP_DESCRIPTION 2
#define MVKPROP_VERSIONCURRENT 3
#define MVKPROP_VERSIONNEW 4
// Unlike the string ids and the flag ids, this id fills a binary record whose size GetInstallState
// checks.
#define MVKPROP_INSTALLSTATE 5
// Ids 6 to 8 each write a single INT32 flag, and length is not checked for them.
#define MVKPROP_SUPPORTSILENTINSTALL 6
#define MVKPROP_SUPPORTSILENTUPDATE 7
#define MVKPROP_SUPPORTDOWNGRADE 8

// One supported_operating_system entry of the package definition.
struct SupportedOS {
    // Compared, ignoring case, with the platform name IsOSSupported derives from the processor
    // architecture.
    WCHAR platform[64] = {};
    // -1 means major is not checked; minor and servicePack use the same convention.
    INT32 major = -1;
    INT32 minor = -1;
    // A minimum: the running service pack must be at least this number.
    INT32 servicePack = -1;
    // Every bit of the running edition must also be set here for the entry to match.
    UINT32 editionMask = 0xFFFF;
    // minimumBuild and maximumBuild form an inclusive range, and the defaults accept any build.
    UINT32 minimumBuild = 0;
    UINT32 maximumBuild = 0xFFFFFFFFu;
    UINT32 reserved = 0;
};

// A present device under one of its hardware ids.
struct PresentDevice {
    // Copied into each entry, so the same device appears once for every hardware id kept for it.
    W2KDEVINST device;
    CStr hardwareId;
};

// Install types.
enum { kInstallNone = -1, kInstallLegacy = 1, kInstallPnP = 2, kInstallVirtual = 3 };

// Most members are virtual, so a derived component can replace a single check or install step
// while GetInstallState and Install still reach the replacement through virtual calls.
class CBaseComponent {
public:
    CBaseComponent();
    virtual ~CBaseComponent();
    // Copying is deleted because the object holds raw pointers to the log and the package reader,
    // which Cleanup deletes.
    CBaseComponent(const CBaseComponent&) = delete;
    CBaseComponent& operator=(const CBaseComponent&) = delete;

    virtual int Initialize();
    virtual void Cleanup();
    virtual int ReadPackageDefinition(LPCWSTR path);
    virtual int ReadInstallXml(LPCWSTR path);
    virtual int FindPackageDefinitionFile(LPWSTR out, DWORD length);
    // Chooses the install routine from installType_; the base routines ignore a and b.
    virtual int Install(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language);
    virtual int InstallLegacy(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language);
    virtual int InstallPnP(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language);
    virtual int InstallVirtual(DWORD a, ULONG_PTR b, LPWSTR message, DWORD length, LPCWSTR language);
    virtual int GetProperty(DWORD id, LPVOID out, DWORD length, LPCWSTR language);
    virtual int GetName(LPWSTR out, DWORD length, LPCWSTR language);
    virtual int GetDescription(LPWSTR out, DWORD length, LPCWSTR language);
    virtual int GetVersionCurrent(LPWSTR out, DWORD length);
    virtual int GetVersionNew(LPWSTR out, DWORD length);
    virtual int GetInstallState(LPVOID record, DWORD length, LPCWSTR language);
    virtual int SupportsSilentInstall();
    virtual int SupportsSilentUpdate();
    virtual int SupportsDowngrade();
    virtual int IsOSSupported();
    virtual int IsDiskSpaceAvailable(LPCWSTR folder);
    virtual int IsHardwarePresent();
    virtual int IsComponentInstalled();
    virtual int IsMarkedForRemoval();
    virtual int CompareInstalledVersion();
    virtual int CheckPrerequisites(LPWSTR message, DWORD length, LPCWSTR language);
    virtual int CheckDependencies(LPWSTR message, DWORD length, LPCWSTR language);
    virtual void SetSilentSupported(int supported);
    virtual void SetRequiredDiskSpace(DWORD kib);
    virtual void SetRebootRequired(int required);
    virtual void SetInstalledFilePath(LPCWSTR path);
    virtual void SetInfFile(LPCWSTR path, int installType);
    virtual void AddHardwareId(LPCWSTR id);
    virtual void AddSupportedOS(const SupportedOS& os);
    virtual LPCWSTR GetInfFile();
    virtual int Is64BitOS();

    // Present-device list: one entry per (present device, hardware id).
    int BuildPresentDeviceList();
    // Builds the list first if it is empty, then matches hardwareId against each entry.
    int FindPresentDevice(LPCWSTR hardwareId, PresentDevice* entry);

    // Field access.
    CCmpLog2* GetLog() const { return log_; }
    int GetNoOverwrite() const { return noOverwrite_; }
    LPCWSTR GetPackageFileName() const { return packageFileName_; }
    LPCWSTR GetInstalledFile() const { return installedFile_.c_str(); }
    LPCWSTR GetInfSection() const { return infSection_.c_str(); }
    LPCWSTR GetServiceName() const { return serviceName_.c_str(); }
    int GetInstallType() const { return installType_; }
    LPCWSTR GetRunAfterInstall() const { return runAfterInstall_; }
    LPCWSTR GetRunAfterInstallFolder() const { return runAfterInstallFolder_; }
    DWORD GetRebootRequired() const { return rebootRequired_; }
    DWORD GetRequiredDiskSpace() const { return requiredDiskSpace_; }
    DWORD GetIs64BitOS() const { return is64BitOS_; }
    const std::vector<CStr>& GetHardwareIds() const { return hardwareIds_; }
    const std::vector<CStr>& GetScsiDeviceIds() const { return scsiDeviceIds_; }
    const std::vector<SupportedOS>& GetSupportedOSes() const { return supportedOSes_; }
    const std::vector<PresentDevice>& GetPresentDevices() const { return presentDevices_; }
    CMvkXMLReader* GetPackageReader() const { return packageReader_; }

protected:
    // Set by CheckDependencies, along with systemModelSupported_, which records the check's
    // result.
    int dependenciesExamined_ = 0;
    int systemModelSupported_ = 1;
    int noOverwrite_ = 0;
    // osMajor_, osMinor_ and osBuild_ are filled by IsOSSupported and stay 0 until it gets past
    // its early returns.
    int osMajor_ = 0;
    int osMinor_ = 0;
    int osBuild_ = 0;
    CStr infFile_;
    CStr infSection_;
    CStr serviceName_;
    // Set from install.xml or SetInfFile; kInstallNone makes Install fail with the INF-type
    // message.
    int installType_ = kInstallNone;
    // The package file name minus its last four characters, at most 127 characters.
    WCHAR packageFileName_[128] = {};
    WCHAR runAfterInstall_[MAX_PATH] = {};
    WCHAR runAfterInstallFolder_[MAX_PATH] = {};
    // Also reported for silent update; it stays 1 unless the package definition says otherwise.
    DWORD silentInstallSupported_ = 1;
    DWORD rebootRequired_ = 0;
    DWORD is64BitOS_ = 0;
    // In KiB; 0 means no requirement.
    DWORD requiredDiskSpace_ = 0;
    CStr installedFile_;
    CWin2000DeviceList deviceList_;
    // Owned: created by ReadPackageDefinition and deleted by Cleanup.
    CMvkXMLReader* packageReader_ = nullptr;
    std::vector<SupportedOS> supportedOSes_;
    std::vector<CStr> hardwareIds_;
    std::vector<PresentDevice> presentDevices_;
    std::vector<CStr> scsiDeviceIds_;
    // While 0, Cleanup leaves log_ alone.
    int ownsLog_ = 1;
    // Created in the constructor and deleted by Cleanup only while ownsLog_ is nonzero.
    CCmpLog2* log_ = nullptr;

private:
    // Installs the INF as a legacy (0) or virtual (1) driver: 0, 1, or 2 when
    // a reboot is needed.
    int InstallFromInf(int isVirtual);
    // Shared lookup behind GetName and GetDescription.
    int CopyLocalizedText(LPCWSTR element, LPCWSTR xlate, bool cdata, LPWSTR out, DWORD length, LPCWSTR language);
};
