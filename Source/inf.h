// Installs a driver from an INF file through the setup interface: copies,
// deletes and renames the files its CopyFiles, DelFiles and RenFiles
// directives name (a file in use is replaced at the next reboot), applies the
// other directives of its sections, installs its services and software
// settings, and creates the device node of a legacy or virtual driver.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

#include <functional>
#include <vector>

class CInf {
public:
    explicit CInf(LPCWSTR path);
    virtual ~CInf();
    CInf(const CInf&) = delete;
    CInf& operator=(const CInf&) = delete;

    virtual int IsOpen();
    virtual int InstallAll(BOOL* reboot);
    virtual int InstallSection(LPCWSTR section, BOOL* reboot);
    virtual int InstallDevice(BOOL* reboot);
    virtual int InstallSectionFiles(LPCWSTR section, HKEY root);
    virtual int InstallServices(LPCWSTR section);
    virtual int InstallSoftwareSettings(LPCWSTR section);
    virtual int CopyFilesSection(LPCWSTR section);
    virtual void AfterInstall();
    virtual LPCWSTR GetSignature();
    virtual LPCWSTR GetClass();
    virtual LPCWSTR GetClassGuid();
    // Field 1 of the section's first AddService line (none: the first
    // section that has one).
    virtual int GetServiceName(LPCWSTR section, LPWSTR out, DWORD capacity);
    virtual int GetServiceStartType(LPCWSTR section, int* out);
    virtual int ProcessCopyFiles(LPCWSTR section);
    virtual int ProcessDelFiles(LPCWSTR section);
    virtual int ProcessRenFiles(LPCWSTR section);
    virtual int DelFilesSection(LPCWSTR section);
    virtual int RenFilesSection(LPCWSTR section);
    virtual int CreateDevice(HDEVINFO* set, SP_DEVINFO_DATA* data, LPCWSTR name);
    virtual int ReadVersion();
    virtual void CollectCopyFilesSections();
    virtual void CollectAddServiceSections();
    virtual void CollectSoftwareSettingsSections();
    virtual int ReadDestinationDirs();
    virtual int CreateFileFolder(LPCWSTR path);
    virtual int CreateFolderTree(LPCWSTR folder);
    virtual int CopyToTempName(LPCWSTR source, CStr* out);
    virtual int GetDestinationDir(LPCWSTR section, CStr* out);
    virtual void GetDirIdPath(int id, CStr* out);

    void SetVirtualDevice(int isVirtual) { virtualDevice_ = isVirtual; }
    int GetReplacedAtReboot() const { return replacedAtReboot_; }
    LPCWSTR GetInfPath() const { return infPath_.c_str(); }
    const std::vector<CStr>& GetCopyFilesSections() const { return copyFilesSections_; }
    const std::vector<CStr>& GetAddServiceSections() const { return addServiceSections_; }
    const std::vector<CStr>& GetSoftwareSettingsSections() const { return softwareSettingsSections_; }

private:
    // Every section name of the file, read as an INI file.
    std::vector<CStr> SectionNames() const;
    bool HasLine(LPCWSTR section, LPCWSTR key) const;
    // Runs `line` on each line of the section with the section's destination
    // folder; 0 at the first line that fails or when no folder is found
    // (folderFirst: even for a section without lines).
    int EachLine(LPCWSTR section, bool folderFirst, const std::function<bool(const INFCONTEXT&, const CStr&)>& line);
    int ProcessDirective(LPCWSTR section, LPCWSTR directive, int (CInf::*each)(LPCWSTR));
    // The folder joined with a name from the package; false for a name that
    // is not a plain file name (a folder, a drive or a parent reference).
    static bool JoinPlainName(const CStr& folder, const CStr& name, CStr* out);
    CStr FieldText(const INFCONTEXT& context, DWORD field, DWORD capacity) const;
    // The section's first AddService line (none: the first section with one).
    bool FirstAddService(LPCWSTR section, INFCONTEXT* context) const;
    // Field 4 (the line's flags) equals the flag or 65536.
    bool FlagField(const INFCONTEXT& context, int flag) const;
    // Moves (to none: deletes) the file at the next reboot, replacing the
    // target, and remembers that a reboot is needed.
    bool AtReboot(LPCWSTR from, LPCWSTR to);
    int FinishInstall(int result, BOOL* reboot);

    int virtualDevice_ = 0;
    HINF inf_ = INVALID_HANDLE_VALUE;
    int replacedAtReboot_ = 0;
    CStr signature_;
    CStr class_;
    CStr classGuid_;
    CStr infPath_;
    CStr sourceFolder_;
    std::vector<CStr> copyFilesSections_;
    std::vector<CStr> addServiceSections_;
    std::vector<CStr> softwareSettingsSections_;
    std::vector<CStr> destinationDirs_;
};
