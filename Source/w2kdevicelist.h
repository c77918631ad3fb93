// Present devices and their installed drivers through the setup API, and
// the Plug and Play driver update of a set of hardware ids.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

#include <memory>
#include <vector>

// One present device with the driver it has installed.
class W2KDEVINST {
public:
    W2KDEVINST();
    // A copy keeps the records and the set handle (which then only tells
    // that the device was enumerated); only the device list's own entry
    // releases the device's driver list in the set.
    W2KDEVINST(const W2KDEVINST& other);
    W2KDEVINST& operator=(const W2KDEVINST& other);
    virtual ~W2KDEVINST();

    // The driver-install flags AND the mask; 0 when there is no set.
    DWORD HasDriverFlag(DWORD mask) const;

    HDEVINFO hDevInfo = nullptr;
    SP_DEVINFO_DATA devInfoData{};
    SP_DRVINFO_DATA_V2_W drvInfoData{};
    SP_DRVINFO_DETAIL_DATA_W drvInfoDetail{};
    SP_DRVINSTALL_PARAMS drvInstallParams{};

private:
    friend class CWin2000DeviceList;
    bool ownsDriverList_ = false;
};

class CWin2000DeviceList {
public:
    CWin2000DeviceList() = default;
    virtual ~CWin2000DeviceList();
    CWin2000DeviceList(const CWin2000DeviceList&) = delete;
    CWin2000DeviceList& operator=(const CWin2000DeviceList&) = delete;

    // Every present device of every class, with its installed driver.
    void EnumerateAll();
    size_t GetCount() const { return devices_.size(); }
    W2KDEVINST* GetDevice(size_t index) const;
    // Reads the device's hardware-id list (texts each ended by a NUL, then
    // an empty text). A size in bytes smaller than needed is set to the
    // size needed and answers 0.
    int GetHardwareIds(size_t index, BYTE* buffer, DWORD* size) const;
    void Clear();

private:
    std::vector<HDEVINFO> sets_;
    std::vector<std::unique_ptr<W2KDEVINST>> devices_;
};

// Stages a driver package and updates the drivers of the present devices
// with the given hardware ids from it.
class CWin2000PnPDriver {
public:
    enum { kDone = 0, kNothingToDo = 1, kUpdateFailed = 4 };

    CWin2000PnPDriver(LPCWSTR infName, DWORD force);
    virtual ~CWin2000PnPDriver();

    void AddHardwareId(LPCWSTR id);
    // Adds the file and its compressed name ("a.sys" -> "a.sy_", "a.ab" ->
    // "a.ab_", "readme" -> "readme._"), each once.
    int AddFile(LPCWSTR name);
    // Copies the INF, its catalogs and the files of its copy sections from
    // the current folder into the folder; 1 when every copy succeeded.
    int StageFiles(LPCWSTR destination);
    int UpdateDrivers(int noOverwrite, int skipped);
    DWORD GetRebootNeeded() const { return rebootNeeded_; }

    const std::vector<CStr>& HardwareIds() const { return hardwareIds_; }
    const std::vector<CStr>& Files() const { return files_; }

private:
    std::vector<CStr> hardwareIds_;
    std::vector<CStr> files_;
    CStr infName_;
    DWORD rebootNeeded_ = 0;
    DWORD force_ = 0;
};
