/*
 * Lists the present devices through the setup API and installs Plug and Play drivers from a staged
 * package. CWin2000DeviceList owns the device-information sets it opens and one W2KDEVINST per
 * device. Each record holds the device's first compatible driver, its install parameters and
 * detail, and owns the driver list built for it, so records are destroyed before their sets.
 * CWin2000PnPDriver collects hardware ids and file names. UpdateDrivers stages the INF and the
 * files it names under the system drive, then updates the drivers of each id from the staged INF.
 */
#include "Source/w2kdevicelist.h"
#include "Source/setuputil.h"

#include <algorithm>

namespace {

// A name that stays inside the folder it is joined to: no folders, no
// drive, not "." or "..".
bool IsPlainFileName(const CStr& name)
{
    // "." and ".." contain no separator, so they are refused by name; joined to a folder they
    // would name that folder or its parent.
    if (name.empty() || name == WIDE(".") || name == WIDE("..")) {
        return false;
    }
    return name.find_first_of(WIDE("\\/:")) == CStr::npos;
}

} // namespace

// ------------------------------------------------------------ W2KDEVINST

W2KDEVINST::W2KDEVINST()
{
    devInfoData.cbSize = sizeof(devInfoData);
    drvInfoData.cbSize = sizeof(drvInfoData);
    drvInfoDetail.cbSize = sizeof(drvInfoDetail);
    drvInstallParams.cbSize = sizeof(drvInstallParams);
}

// ownsDriverList_ is not copied and keeps its default false, so a copy never destroys the driver
// list its source built.
W2KDEVINST::W2KDEVINST(const W2KDEVINST& other)
    : hDevInfo(other.hDevInfo),
      devInfoData(other.devInfoData),
      drvInfoData(other.drvInfoData),
      drvInfoDetail(other.drvInfoDetail),
      drvInstallParams(other.drvInstallParams)
{
}

W2KDEVINST& W2KDEVINST::operator=(const W2KDEVINST& other)
{
    if (this != &other) {
        hDevInfo = other.hDevInfo;
        devInfoData = other.devInfoData;
        drvInfoData = other.drvInfoData;
        drvInfoDetail = other.drvInfoDetail;
        drvInstallParams = other.drvInstallParams;
        ownsDriverList_ = false;
    }
    return *this;
}

W2KDEVINST::~W2KDEVINST()
{
    // Only the list's own record, marked by EnumerateAll after a successful build, releases the
    // compatible driver list; it must run while the set still exists.
    if (ownsDriverList_ && hDevInfo != nullptr && hDevInfo != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDriverInfoList(hDevInfo, &devInfoData, SPDIT_COMPATDRIVER);
    }
}

DWORD W2KDEVINST::HasDriverFlag(DWORD mask) const
{
    // With no set the record was never filled by EnumerateAll, so its flags mean nothing and 0 is
    // returned.
    if (hDevInfo == nullptr || hDevInfo == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return drvInstallParams.Flags & mask;
}

// ---------------------------------------------------- CWin2000DeviceList

CWin2000DeviceList::~CWin2000DeviceList()
{
    Clear();
}

void CWin2000DeviceList::EnumerateAll()
{
    // DIGCF_ALLCLASSES with no class GUID takes devices of every class; DIGCF_PRESENT keeps only
    // those attached now.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    // The set is recorded before any device is read, so Clear destroys it even when it yields no
    // device.
    sets_.push_back(set);
    // The loop ends at the first index SetupDiEnumDeviceInfo refuses, which normally means there
    // are no more devices.
    for (DWORD index = 0;; ++index) {
        // The constructor has already set cbSize, which SetupDiEnumDeviceInfo checks before it
        // fills devInfoData.
        auto device = std::make_unique<W2KDEVINST>();
        if (!SetupDiEnumDeviceInfo(set, index, &device->devInfoData)) {
            break;
        }
        device->hDevInfo = set;
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof(params);
        if (SetupDiGetDeviceInstallParamsW(set, &device->devInfoData, &params)) {
            // DI_FLAGSEX_INSTALLEDDRIVER makes the following build list only the driver the device
            // has installed, so index 0 below is that driver.
            params.FlagsEx |= DI_FLAGSEX_INSTALLEDDRIVER;
            SetupDiSetDeviceInstallParamsW(set, &device->devInfoData, &params);
        }
        if (SetupDiBuildDriverInfoList(set, &device->devInfoData, SPDIT_COMPATDRIVER)) {
            // Ownership is taken as soon as the list exists, so it is released even when no driver
            // can be read from it.
            device->ownsDriverList_ = true;
            SP_DRVINFO_DATA_V2_W driver{};
            driver.cbSize = sizeof(driver);
            if (SetupDiEnumDriverInfoW(set, &device->devInfoData, SPDIT_COMPATDRIVER, 0, &driver)) {
                device->drvInfoData = driver;
                SP_DRVINSTALL_PARAMS install{};
                install.cbSize = sizeof(install);
                if (SetupDiGetDriverInstallParamsW(set, &device->devInfoData, &driver, &install)) {
                    device->drvInstallParams = install;
                }
                SP_DRVINFO_DETAIL_DATA_W detail{};
                detail.cbSize = sizeof(detail);
                DWORD required = 0;
                // A fixed-size detail can be too small for the hardware-id text at its end; the
                // call then fails with ERROR_INSUFFICIENT_BUFFER but still fills the fixed part,
                // which is kept.
                if (SetupDiGetDriverInfoDetailW(set, &device->devInfoData, &driver, &detail, sizeof(detail), &required) ||
                    GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                    device->drvInfoDetail = detail;
                }
            }
        }
        // A device with no readable driver is still listed; its install flags stay 0, so
        // HasDriverFlag answers 0 for it.
        devices_.push_back(std::move(device));
    }
}

W2KDEVINST* CWin2000DeviceList::GetDevice(size_t index) const
{
    return index < devices_.size() ? devices_[index].get() : nullptr;
}

int CWin2000DeviceList::GetHardwareIds(size_t index, BYTE* buffer, DWORD* size) const
{
    W2KDEVINST* device = GetDevice(index);
    if (device == nullptr || size == nullptr) {
        return 0;
    }
    DWORD type = 0;
    DWORD required = 0;
    // The first call asks only for the size; failing with ERROR_INSUFFICIENT_BUFFER is its normal
    // result.
    if (!SetupDiGetDeviceRegistryPropertyW(device->hDevInfo, &device->devInfoData, SPDRP_HARDWAREID, &type, nullptr, 0,
                                           &required) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return 0;
    }
    // A null buffer is handled like a buffer that is too small: e.g., *size 0 and 60 bytes needed
    // sets *size to 60 and returns 0, so the caller can allocate and call again.
    if (*size < required || buffer == nullptr) {
        *size = required;
        return 0;
    }
    if (!SetupDiGetDeviceRegistryPropertyW(device->hDevInfo, &device->devInfoData, SPDRP_HARDWAREID, &type, buffer,
                                           *size, &required)) {
        return 0;
    }
    return 1;
}

void CWin2000DeviceList::Clear()
{
    // Devices release their driver lists before their sets go.
    devices_.clear();
    for (HDEVINFO set : sets_) {
        SetupDiDestroyDeviceInfoList(set);
    }
    sets_.clear();
}

// ----------------------------------------------------- CWin2000PnPDriver

CWin2000PnPDriver::CWin2000PnPDriver(LPCWSTR infName, DWORD force) : infName_(infName), force_(force) {}

CWin2000PnPDriver::~CWin2000PnPDriver() = default;

void CWin2000PnPDriver::AddHardwareId(LPCWSTR id)
{
    const CStr text(id);
    // Ids are kept once each and in the order first added; UpdateDrivers tries them in that order.
    if (std::find(hardwareIds_.begin(), hardwareIds_.end(), text) == hardwareIds_.end()) {
        hardwareIds_.push_back(text);
    }
}

int CWin2000PnPDriver::AddFile(LPCWSTR name)
{
    const CStr file(name);
    // An empty name or one already listed is a success that adds nothing.
    if (file.empty() || std::find(files_.begin(), files_.end(), file) != files_.end()) {
        return 1;
    }
    files_.push_back(file);
    // The compressed name: the part from the last "." on, when longer than
    // three characters, ends in "_" instead of its last character;
    // otherwise "_" is appended ("._" without a ".").
    CStr compressed(file);
    const CStr::size_type dot = compressed.rfind(WIDE('.'));
    if (dot == CStr::npos) {
        compressed += WIDE("._");
    } else if (compressed.size() - dot > 3) {
        compressed.back() = WIDE('_');
    } else {
        compressed += WIDE("_");
    }
    // The compressed form can already be listed, e.g. "a.sy_" added before "a.sys".
    if (std::find(files_.begin(), files_.end(), compressed) == files_.end()) {
        files_.push_back(compressed);
    }
    return 1;
}

int CWin2000PnPDriver::StageFiles(LPCWSTR destination)
{
    // The INF itself is added first, so it is always among the staged files.
    AddFile(infName_.c_str());
    WCHAR folder[MAX_PATH] = {};
    GetModuleFolder(folder, MAX_PATH);
    WCHAR infPath[MAX_PATH] = {};
    HINF inf = INVALID_HANDLE_VALUE;
    // The INF is read from the framework's own folder; a name with folders or a drive, or a path
    // too long for MAX_PATH, leaves it unopened, and then only the files already listed are
    // staged.
    if (IsPlainFileName(infName_) && FormatText(infPath, MAX_PATH, WIDE("%s\\%s"), folder, infName_.c_str()) >= 0) {
        inf = SetupOpenInfFileW(infPath, nullptr, INF_STYLE_WIN4, nullptr);
    }
    if (inf != INVALID_HANDLE_VALUE) {
        // A catalog can be named by the plain key or by an architecture-decorated one; every key
        // found adds its file.
        static const LPCWSTR kCatalogKeys[] = {WIDE("CatalogFile"), WIDE("CatalogFile.nt"), WIDE("CatalogFile.ntx86"),
                                               WIDE("CatalogFile.ntia64"), WIDE("CatalogFile.ntamd64")};
        for (LPCWSTR key : kCatalogKeys) {
            INFCONTEXT context{};
            WCHAR field[MAX_PATH] = {};
            if (SetupFindFirstLineW(inf, WIDE("Version"), key, &context) &&
                SetupGetStringFieldW(&context, 1, field, MAX_PATH, nullptr)) {
                AddFile(field);
            }
        }
        std::vector<WCHAR> sections(4096, 0);
        GetPrivateProfileSectionNamesW(sections.data(), static_cast<DWORD>(sections.size()), infPath);
        sections.back() = 0;
        std::vector<CStr> copySections;
        for (const WCHAR* section = sections.data(); *section != 0; section += lstrlenW(section) + 1) {
            INFCONTEXT context{};
            if (!SetupFindFirstLineW(inf, section, WIDE("CopyFiles"), &context)) {
                continue;
            }
            do {
                const DWORD count = SetupGetFieldCount(&context);
                for (DWORD i = 1; i <= count; ++i) {
                    std::vector<WCHAR> field(4096, 0);
                    if (!SetupGetStringFieldW(&context, i, field.data(), static_cast<DWORD>(field.size()), nullptr)) {
                        continue;
                    }
                    // "@name" in a CopyFiles line names one file directly rather than a section.
                    if (field[0] == WIDE('@')) {
                        AddFile(field.data() + 1);
                    } else if (SetupGetLineCountW(inf, field.data()) > 0) {
                        const CStr name(field.data());
                        if (std::find(copySections.begin(), copySections.end(), name) == copySections.end()) {
                            copySections.push_back(name);
                        }
                    }
                }
            } while (SetupFindNextMatchLineW(&context, WIDE("CopyFiles"), &context));
        }
        for (const CStr& section : copySections) {
            const LONG lines = SetupGetLineCountW(inf, section.c_str());
            for (LONG i = 0; i < lines; ++i) {
                INFCONTEXT context{};
                if (!SetupGetLineByIndexW(inf, section.c_str(), static_cast<DWORD>(i), &context)) {
                    continue;
                }
                WCHAR field[MAX_PATH] = {};
                // In a file-list line field 1 is the destination name and field 2 the source name;
                // the source name is taken when given, else the destination name.
                if (SetupGetStringFieldW(&context, 2, field, MAX_PATH, nullptr) && field[0] != 0) {
                    AddFile(field);
                } else if (SetupGetStringFieldW(&context, 1, field, MAX_PATH, nullptr)) {
                    AddFile(field);
                }
            }
        }
    }
    // The staging folder (and what is missing above it).
    WCHAR folderPath[MAX_PATH] = {};
    // The trailing separator makes the destination itself a folder to create, since
    // CreateFolderPath leaves the name after the last separator uncreated.
    if (FormatText(folderPath, MAX_PATH, WIDE("%s\\"), destination) >= 0) {
        CreateFolderPath(folderPath);
    }
    int result = 1;
    // A refused name or failed copy sets the result to 0 but the remaining files are still copied.
    for (const CStr& file : files_) {
        WCHAR target[MAX_PATH] = {};
        // Names come from the package's INF: only plain file names are
        // staged, so nothing is written outside the staging folder.
        if (!IsPlainFileName(file) || FormatText(target, MAX_PATH, WIDE("%s\\%s"), destination, file.c_str()) < 0) {
            result = 0;
            continue;
        }
        // Clearing the attributes lets CopyFileW overwrite a read-only copy left by an earlier
        // run.
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
        // The source is the bare file name, so it is resolved against the process's current
        // folder.
        if (!CopyFileW(file.c_str(), target, FALSE)) {
            result = 0;
        }
    }
    if (inf != INVALID_HANDLE_VALUE) {
        SetupCloseInfFile(inf);
    }
    return result;
}

int CWin2000PnPDriver::UpdateDrivers(int noOverwrite, int skipped)
{
    if (hardwareIds_.empty()) {
        // With no ids, kDone is answered only when both flags are nonzero; otherwise kNothingToDo.
        return noOverwrite != 0 && skipped != 0 ? kDone : kNothingToDo;
    }
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The first two characters of the system folder give the drive, e.g. "C:\Windows\system32"
    // gives "C:" and a staging folder of "C:\MVKSYSTEM\pnpdrvs".
    WCHAR drive[3] = {system[0], system[0] != 0 ? system[1] : WCHAR(0), 0};
    WCHAR staging[MAX_PATH] = {};
    FormatText(staging, MAX_PATH, WIDE("%s\\MVKSYSTEM\\pnpdrvs"), drive);
    // The staging result is not checked; each id is still tried against the staged INF.
    StageFiles(staging);
    WCHAR infPath[MAX_PATH] = {};
    const bool usable =
        IsPlainFileName(infName_) && FormatText(infPath, MAX_PATH, WIDE("%s\\%s"), staging, infName_.c_str()) >= 0;
    bool failed = false;
    for (const CStr& id : hardwareIds_) {
        BOOL reboot = FALSE;
        // An INF name that cannot form a path marks every id as failed without calling the update.
        if (!usable || !UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), infPath,
                                                           force_ == 1 ? INSTALLFLAG_FORCE : 0, &reboot)) {
            failed = true;
        }
        // The reboot flag is ORed across ids and across calls and is never cleared, so one id
        // needing a reboot keeps it set.
        rebootNeeded_ |= static_cast<DWORD>(reboot);
    }
    return failed ? kUpdateFailed : kDone;
}
