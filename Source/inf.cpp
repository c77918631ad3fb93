/*
 * Opens an INF through the setup interface, reads its Version strings and lists the sections that
 * hold CopyFiles or AddService lines or have a .SoftwareSettings name, then installs from those
 * lists. File directives go through ProcessDirective. It resolves DestinationDirs once into
 * key/folder pairs and calls the copy, delete or rename handler for each section a directive
 * names; each handler walks its lines through EachLine. A file in use is queued for a move at
 * reboot, which sets replacedAtReboot_ and makes FinishInstall report a reboot. InstallAll and
 * InstallSection combine step results with bitwise AND, so every step runs even after one fails.
 */
#include "Source/inf.h"
#include "Source/serviceinfo.h"
#include "Source/setuputil.h"

#include <cstring>
#include <functional>

namespace {

// Character capacities: one Version value, one INF field, and the double-NUL list of all section
// names.
const DWORD kVersionChars = 4096;
const DWORD kFieldChars = 512;
const DWORD kSectionNameChars = 16384;

// Only ASCII digits count; an empty text or a sign gives false, so "-1" is never taken as a
// directory id.
bool IsNumber(const CStr& text)
{
    if (text.empty()) return false;
    for (WCHAR c : text) {
        if (c < WIDE('0') || c > WIDE('9')) return false;
    }
    return true;
}

// A decimal field; values too large for a directory id read as 0.
int NumberOf(const CStr& text)
{
    // Ten or more digits return 0 before the loop, so the int cannot overflow; "16422" gives
    // 16422.
    if (text.size() > 9) return 0;
    int value = 0;
    for (WCHAR c : text) value = value * 10 + (c - WIDE('0'));
    return value;
}

// Joins with "\" unless the folder ends in one or the part starts with one.
CStr JoinPath(const CStr& folder, const CStr& part)
{
    CStr joined = folder;
    // Folder C:\Windows and part system32 give C:\Windows\system32; an empty folder returns the
    // part unchanged.
    if (!joined.empty() && joined.back() != WIDE('\\') && (part.empty() || part.front() != WIDE('\\'))) {
        joined += WIDE("\\");
    }
    joined += part;
    return joined;
}

bool InUse(DWORD error)
{
    // These errors are taken to mean the target is held open, which sends the caller to the
    // replace-at-reboot path.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == 33 /* lock violation */;
}

} // namespace

CInf::CInf(LPCWSTR path)
{
    WCHAR full[MAX_PATH + 1] = {};
    if (path != nullptr) {
        // A failed or too long result leaves infPath_ empty, so no INF is opened and IsOpen stays
        // 0.
        const DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
        if (n == 0 || n >= MAX_PATH) {
            full[0] = 0;
        }
    }
    infPath_ = full;
    const size_t slash = infPath_.find_last_of(WIDE("\\/"));
    if (slash != CStr::npos) {
        // The source folder keeps its trailing slash; CopyFiles source names are resolved against
        // it.
        sourceFolder_ = infPath_.Mid(0, slash + 1);
    }
    if (!infPath_.empty()) {
        UINT errorLine = 0;
        inf_ = SetupOpenInfFileW(infPath_.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    }
    if (IsOpen()) {
        // The section lists and Version strings are filled only for a file that opened.
        ReadVersion();
    }
}

CInf::~CInf()
{
    if (IsOpen()) {
        SetupCloseInfFile(inf_);
    }
    inf_ = INVALID_HANDLE_VALUE;
}

int CInf::IsOpen()
{
    // Both INVALID_HANDLE_VALUE and null count as not open.
    return inf_ != INVALID_HANDLE_VALUE && inf_ != nullptr ? 1 : 0;
}

CStr CInf::FieldText(const INFCONTEXT& context, DWORD field, DWORD capacity) const
{
    // One element past capacity is kept so the forced terminator always fits; a failed read,
    // including a field longer than capacity, gives an empty text.
    std::vector<WCHAR> buffer(capacity + 1, 0);
    DWORD required = 0;
    if (!SetupGetStringFieldW(const_cast<PINFCONTEXT>(&context), field, buffer.data(), capacity, &required)) {
        return CStr();
    }
    buffer[capacity] = 0;
    return CStr(buffer.data());
}

std::vector<CStr> CInf::SectionNames() const
{
    std::vector<CStr> names;
    std::vector<WCHAR> buffer(kSectionNameChars + 2, 0);
    // The names come back NUL-separated, ended by a second NUL; the walk stops at the returned
    // count or at an empty name.
    const DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), kSectionNameChars, infPath_.c_str());
    for (DWORD at = 0; at < n && buffer[at] != 0;) {
        CStr name(&buffer[at]);
        // Steps past the name and its terminator: after "Version" at index 0, the next name starts
        // at 8.
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(name);
    }
    return names;
}

bool CInf::HasLine(LPCWSTR section, LPCWSTR key) const
{
    INFCONTEXT context{};
    return SetupFindFirstLineW(inf_, section, key, &context) != FALSE;
}

int CInf::ReadVersion()
{
    WCHAR text[kVersionChars + 1] = {};
    // Each value is read only if the one before it was, so a missing Signature leaves Class and
    // ClassGuid empty; the section lists below are collected either way.
    int ok = SetupGetLineTextW(nullptr, inf_, WIDE("Version"), WIDE("Signature"), text, kVersionChars, nullptr);
    if (ok) {
        signature_ = text;
        ok = SetupGetLineTextW(nullptr, inf_, WIDE("Version"), WIDE("Class"), text, kVersionChars, nullptr);
        if (ok) {
            class_ = text;
            ok = SetupGetLineTextW(nullptr, inf_, WIDE("Version"), WIDE("ClassGUID"), text, kVersionChars, nullptr);
            if (ok) {
                classGuid_ = text;
            }
        }
    }
    CollectCopyFilesSections();
    CollectAddServiceSections();
    CollectSoftwareSettingsSections();
    return ok ? 1 : 0;
}

void CInf::CollectCopyFilesSections()
{
    copyFilesSections_.clear();
    for (const CStr& name : SectionNames()) {
        // Each of the three collectors reads the section names from disk again.
        if (HasLine(name.c_str(), WIDE("CopyFiles"))) copyFilesSections_.push_back(name);
    }
}

void CInf::CollectAddServiceSections()
{
    addServiceSections_.clear();
    for (const CStr& name : SectionNames()) {
        if (HasLine(name.c_str(), WIDE("AddService"))) addServiceSections_.push_back(name);
    }
}

void CInf::CollectSoftwareSettingsSections()
{
    softwareSettingsSections_.clear();
    for (const CStr& name : SectionNames()) {
        // The match is made anywhere in the name and ignores case, so "Drv.SoftwareSettings.x"
        // also counts.
        if (name.FindNoCase(WIDE(".SoftwareSettings")) != CStr::npos) softwareSettingsSections_.push_back(name);
    }
}

LPCWSTR CInf::GetSignature()
{
    // An empty value is reported as null; InstallAll and InstallSection test Class and ClassGuid
    // for null before creating a device.
    return signature_.empty() ? nullptr : signature_.c_str();
}

LPCWSTR CInf::GetClass()
{
    return class_.empty() ? nullptr : class_.c_str();
}

LPCWSTR CInf::GetClassGuid()
{
    return classGuid_.empty() ? nullptr : classGuid_.c_str();
}

void CInf::GetDirIdPath(int id, CStr* out)
{
    struct DirId {
        int id;
        LPCWSTR variable;
        LPCWSTR tail;
    };
    // Each id maps to an environment variable plus a fixed tail; an id not in the table leaves out
    // empty.
    static const DirId kDirIds[] = {
        {10, WIDE("SystemRoot"), WIDE("")},
        {11, WIDE("SystemRoot"), WIDE("\\system32")},
        {12, WIDE("SystemRoot"), WIDE("\\system32\\drivers")},
        {17, WIDE("SystemRoot"), WIDE("\\inf")},
        {18, WIDE("SystemRoot"), WIDE("\\help")},
        {20, WIDE("SystemRoot"), WIDE("\\fonts")},
        {24, WIDE("SystemDrive"), WIDE("")},
        {50, WIDE("SystemRoot"), WIDE("\\system")},
        {16406, WIDE("ALLUSERSPROFILE"), WIDE("")},
        {16407, WIDE("ALLUSERSPROFILE"), WIDE("\\Start Menu\\Programs")},
        {16408, WIDE("ALLUSERSPROFILE"), WIDE("\\Start Menu\\Programs\\Startup")},
        {16409, WIDE("ALLUSERSPROFILE"), WIDE("\\Desktop")},
        {16415, WIDE("ALLUSERSPROFILE"), WIDE("\\Favorites")},
        {16419, WIDE("ALLUSERSPROFILE"), WIDE("\\Application Data")},
        {16422, WIDE("ProgramFiles"), WIDE("")},
        {16427, WIDE("ProgramFiles"), WIDE("\\Common")},
    };
    out->clear();
    for (const DirId& entry : kDirIds) {
        if (entry.id != id) continue;
        WCHAR value[MAX_PATH + 1] = {};
        const DWORD n = GetEnvironmentVariableW(entry.variable, value, MAX_PATH);
        // A missing variable, or a value of MAX_PATH characters or more, leaves out empty.
        if (n > 0 && n < MAX_PATH) {
            *out = value;
            *out += entry.tail;
        }
        return;
    }
}

int CInf::ReadDestinationDirs()
{
    // The pairs are read once per object; later calls reuse them even if the first read found none
    // and will read again.
    if (!destinationDirs_.empty()) {
        return 1;
    }
    INFCONTEXT context{};
    BOOL found = SetupFindFirstLineW(inf_, WIDE("DestinationDirs"), nullptr, &context);
    while (found) {
        const CStr key = FieldText(context, 0, kFieldChars);
        CStr folder;
        const DWORD fields = SetupGetFieldCount(&context);
        for (DWORD i = 1; i <= fields; ++i) {
            CStr part = FieldText(context, i, kFieldChars);
            // Numeric fields are directory ids: a line "Drv = 12, sub" becomes the id's folder
            // joined with "sub". An unknown id resolves to an empty part.
            if (IsNumber(part)) {
                CStr dir;
                GetDirIdPath(NumberOf(part), &dir);
                part = dir;
            }
            folder = folder.empty() ? part : JoinPath(folder, part);
        }
        // destinationDirs_ alternates key and folder, so each key sits at an even index with its
        // folder after it; a line that resolves to no folder is dropped.
        if (!folder.empty()) {
            destinationDirs_.push_back(key);
            destinationDirs_.push_back(folder);
        }
        found = SetupFindNextLine(&context, &context);
    }
    return destinationDirs_.empty() ? 0 : 1;
}

int CInf::GetDestinationDir(LPCWSTR section, CStr* out)
{
    // With a single pair, its folder serves every section, whatever its key.
    if (destinationDirs_.size() == 2) {
        *out = destinationDirs_[1];
        return 1;
    }
    const CStr wanted(section != nullptr ? section : WIDE(""));
    // The section's own key is searched before DefaultDestDir, so a specific entry wins; keys
    // compare case-sensitively.
    for (LPCWSTR key : {wanted.c_str(), WIDE("DefaultDestDir")}) {
        for (size_t i = 0; i + 1 < destinationDirs_.size(); i += 2) {
            if (destinationDirs_[i] == CStr(key)) {
                *out = destinationDirs_[i + 1];
                return 1;
            }
        }
    }
    return 0;
}

int CInf::CreateFolderTree(LPCWSTR folder)
{
    // An existing folder counts as success; only a missing parent leads to the recursion below.
    if (CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return 1;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) {
        return 0;
    }
    CStr parent(folder);
    if (!parent.empty() && parent.back() == WIDE('\\')) {
        parent.pop_back();
    }
    const size_t slash = parent.find_last_of(WIDE('\\'));
    if (slash == CStr::npos) {
        // A folder with no backslash has no parent to create and is reported as done.
        return 1;
    }
    parent.resize(slash);
    // Parents are created root first by recursion, then this folder is tried again.
    if (parent.empty() || !CreateFolderTree(parent.c_str())) {
        return 0;
    }
    return CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

int CInf::CreateFileFolder(LPCWSTR path)
{
    CStr folder(path);
    const size_t slash = folder.find_last_of(WIDE('\\'));
    if (slash == CStr::npos) {
        return 1;
    }
    // The folder keeps its trailing backslash: C:\a\b\f.sys leads to creating C:\a\b\.
    folder.resize(slash + 1);
    return CreateFolderTree(folder.c_str());
}

int CInf::CopyToTempName(LPCWSTR source, CStr* out)
{
    const CStr path(source);
    const size_t slash = path.find_last_of(WIDE('\\'));
    const CStr folder = slash == CStr::npos ? CStr() : path.Mid(0, slash);
    const CStr name = slash == CStr::npos ? path : path.Mid(slash + 1);
    const size_t dot = name.find_last_of(WIDE('.'));
    const CStr extension = dot == CStr::npos ? CStr() : name.Mid(dot);
    // The source's folder is passed as the preferred directory and its file name as the prefix;
    // the original extension is then appended to the generated name.
    WCHAR* temporary = _wtempnam(folder.empty() ? nullptr : folder.c_str(), name.c_str());
    if (temporary == nullptr) {
        return 0;
    }
    *out = temporary;
    *out += extension;
    // _wtempnam returns malloc'd memory, so it is freed after being copied into out.
    std::free(temporary);
    return CopyFileW(source, out->c_str(), FALSE) ? 1 : 0;
}

bool CInf::JoinPlainName(const CStr& folder, const CStr& name, CStr* out)
{
    // Rejects names that could leave the folder: ".", "..", and anything with a slash, backslash
    // or colon, so "..\x" or "C:x" fail the line.
    if (name.empty() || name == CStr(WIDE(".")) || name == CStr(WIDE("..")) ||
        name.find_first_of(WIDE("\\/:")) != CStr::npos) {
        return false;
    }
    *out = JoinPath(folder, name);
    return true;
}

bool CInf::FlagField(const INFCONTEXT& context, int flag) const
{
    const CStr flags = FieldText(context, 4, kFieldChars);
    // A missing or non-numeric field 4 means no flag.
    return IsNumber(flags) && (NumberOf(flags) == flag || NumberOf(flags) == 65536);
}

bool CInf::AtReboot(LPCWSTR from, LPCWSTR to)
{
    // With no target, the move at reboot deletes the file; replacing is requested only when there
    // is a target.
    const DWORD replace = to != nullptr ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(from, to, replace | MOVEFILE_DELAY_UNTIL_REBOOT)) {
        return false;
    }
    replacedAtReboot_ = 1;
    return true;
}

int CInf::EachLine(LPCWSTR section, bool folderFirst,
                   const std::function<bool(const INFCONTEXT&, const CStr&)>& line)
{
    CStr folder;
    // CopyFiles passes false, so a section with no lines succeeds without a folder; once it has a
    // line, it still fails without one.
    const bool hasFolder = GetDestinationDir(section, &folder) != 0;
    if (folderFirst && !hasFolder) {
        return 0;
    }
    INFCONTEXT context{};
    BOOL found = SetupFindFirstLineW(inf_, section, nullptr, &context);
    while (found) {
        if (!hasFolder || !line(context, folder)) {
            return 0;
        }
        found = SetupFindNextLine(&context, &context);
    }
    return 1;
}

int CInf::CopyFilesSection(LPCWSTR section)
{
    // A section without lines needs no folder.
    return EachLine(section, false, [this](const INFCONTEXT& context, const CStr& folder) {
        // Field 1 is the target name and field 2 the source name; an empty source name means the
        // target name is looked up in the source folder.
        const CStr target = FieldText(context, 1, 256);
        const CStr sourceName = FieldText(context, 2, kFieldChars);
        CStr targetPath;
        CStr sourcePath;
        if (!JoinPlainName(folder, target, &targetPath) ||
            !JoinPlainName(sourceFolder_, sourceName.empty() ? target : sourceName, &sourcePath) ||
            !CreateFileFolder(targetPath.c_str())) {
            return false;
        }
        // Flag 16 (or 65536) makes CopyFileW refuse to overwrite, and that refusal is then
        // accepted as success.
        const bool noOverwrite = FlagField(context, 16);
        if (CopyFileW(sourcePath.c_str(), targetPath.c_str(), noOverwrite ? TRUE : FALSE)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS && noOverwrite) {
            return true; // the existing file stays
        }
        // Only in-use errors go on: the source is copied under a temporary name and moved over the
        // target at reboot.
        if (!InUse(error) && error != 1224 /* user-mapped file */) {
            return false;
        }
        CStr temporary;
        return CopyToTempName(sourcePath.c_str(), &temporary) && AtReboot(temporary.c_str(), targetPath.c_str());
    });
}

int CInf::DelFilesSection(LPCWSTR section)
{
    return EachLine(section, true, [this](const INFCONTEXT& context, const CStr& folder) {
        CStr path;
        if (!JoinPlainName(folder, FieldText(context, 1, kFieldChars), &path)) {
            return false;
        }
        // Flag 1 (or 65536) queues the deletion for reboot instead of deleting now.
        if (FlagField(context, 1)) {
            return AtReboot(path.c_str(), nullptr);
        }
        if (DeleteFileW(path.c_str())) {
            return true;
        }
        const DWORD error = GetLastError();
        // A file that is already gone counts as deleted; a file in use is deleted at reboot.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
               (InUse(error) && AtReboot(path.c_str(), nullptr));
    });
}

int CInf::RenFilesSection(LPCWSTR section)
{
    return EachLine(section, true, [this](const INFCONTEXT& context, const CStr& folder) {
        CStr newPath;
        CStr oldPath;
        // A rename line must have exactly two fields, the new name then the old one, both in the
        // section's folder.
        if (SetupGetFieldCount(const_cast<PINFCONTEXT>(&context)) != 2 ||
            !JoinPlainName(folder, FieldText(context, 1, kFieldChars), &newPath) ||
            !JoinPlainName(folder, FieldText(context, 2, kFieldChars), &oldPath)) {
            return false;
        }
        // If the old file is in use, the rename is queued for reboot and replaces any existing
        // file with the new name.
        return MoveFileW(oldPath.c_str(), newPath.c_str()) ||
               (InUse(GetLastError()) && AtReboot(oldPath.c_str(), newPath.c_str()));
    });
}

int CInf::ProcessDirective(LPCWSTR section, LPCWSTR directive, int (CInf::*each)(LPCWSTR))
{
    // DestinationDirs must resolve to at least one folder, or no directive is processed.
    if (!ReadDestinationDirs()) {
        return 0;
    }
    int result = 1;
    INFCONTEXT context{};
    BOOL found = SetupFindFirstLineW(inf_, section, directive, &context);
    while (found) {
        const DWORD fields = SetupGetFieldCount(&context);
        // Each field of a directive line names a section: "CopyFiles = A, B" calls the handler for
        // A and then B.
        for (DWORD i = 1; i <= fields; ++i) {
            const CStr named = FieldText(context, i, kFieldChars);
            // A failing section sets the result to 0, but the remaining sections still run.
            if (!(this->*each)(named.c_str())) {
                result = 0;
            }
        }
        // Later lines in this section with the same directive key are processed too.
        found = SetupFindNextMatchLineW(&context, directive, &context);
    }
    return result;
}

int CInf::ProcessCopyFiles(LPCWSTR section)
{
    return ProcessDirective(section, WIDE("CopyFiles"), &CInf::CopyFilesSection);
}

int CInf::ProcessDelFiles(LPCWSTR section)
{
    return ProcessDirective(section, WIDE("DelFiles"), &CInf::DelFilesSection);
}

int CInf::ProcessRenFiles(LPCWSTR section)
{
    return ProcessDirective(section, WIDE("RenFiles"), &CInf::RenFilesSection);
}

int CInf::InstallSectionFiles(LPCWSTR section, HKEY root)
{
    if (section == nullptr || root == nullptr) {
        return 0;
    }
    // Copy, delete and rename run in that order, and the first failure stops before the registry
    // and other directives are applied.
    if (!ProcessCopyFiles(section) || !ProcessDelFiles(section) || !ProcessRenFiles(section)) {
        return 0;
    }
    // File copying is left out of these flags because it was done above; the source folder is
    // passed as the source root.
    const UINT flags = SPINST_LOGCONFIG | SPINST_INIFILES | SPINST_REGISTRY | SPINST_INI2REG | SPINST_PROFILEITEMS;
    return SetupInstallFromInfSectionW(nullptr, inf_, section, flags, root, sourceFolder_.c_str(), 0, nullptr, nullptr,
                                       nullptr, nullptr)
               ? 1
               : 0;
}

int CInf::InstallServices(LPCWSTR section)
{
    if (section == nullptr) {
        return 0;
    }
    if (SetupInstallServicesFromInfSectionW(inf_, section, 0)) {
        return 1;
    }
    const DWORD error = GetLastError();
    // A service that already exists is treated as installed.
    return error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME ? 1 : 0;
}

int CInf::InstallSoftwareSettings(LPCWSTR section)
{
    std::vector<WCHAR> name(2049, 0);
    // The service name comes from the first section with an AddService line, not from this
    // section.
    if (!GetServiceName(nullptr, name.data(), 2048) || name[0] == 0) {
        return 0;
    }
    WCHAR path[MAX_PATH * 2];
    // Values are written under Device0 of the service's key, e.g.
    // System\CurrentControlSet\Services\drv\Device0.
    if (FormatText(path, MAX_PATH * 2, WIDE("System\\CurrentControlSet\\Services\\%s\\Device%d"), name.data(), 0) < 0) {
        return 0;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        return 0;
    }
    // Only the section's registry directives are applied, relative to that key.
    const BOOL ok = SetupInstallFromInfSectionW(nullptr, inf_, section, SPINST_REGISTRY, key, nullptr, 0, nullptr,
                                                nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return ok ? 1 : 0;
}

bool CInf::FirstAddService(LPCWSTR section, INFCONTEXT* context) const
{
    if (section == nullptr) {
        if (addServiceSections_.empty()) {
            return false;
        }
        // With no section given, the first collected AddService section is used; an INF with none
        // gives false.
        section = addServiceSections_.front().c_str();
    }
    return SetupFindFirstLineW(inf_, section, WIDE("AddService"), context) != FALSE;
}

int CInf::GetServiceName(LPCWSTR section, LPWSTR out, DWORD capacity)
{
    INFCONTEXT context{};
    if (out == nullptr || capacity == 0 || !FirstAddService(section, &context)) {
        return 0;
    }
    DWORD required = 0;
    // A name longer than capacity makes the call fail, so the result is 0.
    return SetupGetStringFieldW(&context, 1, out, capacity, &required) ? 1 : 0;
}

int CInf::GetServiceStartType(LPCWSTR section, int* out)
{
    INFCONTEXT context{};
    if (out == nullptr || !FirstAddService(section, &context)) {
        return 0;
    }
    // Field 3 names the service-install section, whose StartType value is returned.
    const CStr install = FieldText(context, 3, kFieldChars);
    INFCONTEXT start{};
    if (install.empty() || !SetupFindFirstLineW(inf_, install.c_str(), WIDE("StartType"), &start)) {
        return 0;
    }
    INT value = 0;
    if (!SetupGetIntField(&start, 1, &value)) {
        return 0;
    }
    *out = value;
    return 1;
}

int CInf::CreateDevice(HDEVINFO* set, SP_DEVINFO_DATA* data, LPCWSTR name)
{
    GUID classGuid{};
    DWORD required = 0;
    // The class GUID comes from the Version section's Class name; a name that yields no GUID stops
    // here.
    if (class_.empty() || !SetupDiClassGuidsFromNameW(class_.c_str(), &classGuid, 1, &required) || required == 0) {
        return 0;
    }
    *set = SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    if (*set == INVALID_HANDLE_VALUE) {
        return 0;
    }
    data->cbSize = sizeof(SP_DEVINFO_DATA);
    if (!SetupDiCreateDeviceInfoW(*set, name, &classGuid, nullptr, nullptr, DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS,
                                  data) ||
        !SetupDiRegisterDeviceInfo(*set, data, SPRDI_FIND_DUPS, nullptr, nullptr, nullptr)) {
        return 0;
    }
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof(params);
    if (!SetupDiGetDeviceInstallParamsW(*set, data, &params)) {
        return 0;
    }
    std::memcpy(params.DriverPath, infPath_.c_str(), (infPath_.size() + 1) * sizeof(WCHAR));
    // The driver search is limited to this INF, with no file copying and no configuration-manager
    // call.
    params.Flags |= DI_ENUMSINGLEINF | DI_DONOTCALLCONFIGMG | DI_NOFILECOPY;
    if (!SetupDiSetDeviceInstallParamsW(*set, data, &params) ||
        !SetupDiBuildDriverInfoList(*set, data, SPDIT_CLASSDRIVER)) {
        return 0;
    }
    SP_DRVINFO_DATA_V2_W driver{};
    driver.cbSize = sizeof(driver);
    // Each driver found is selected in turn, so the last one enumerated stays selected.
    for (DWORD index = 0; SetupDiEnumDriverInfoW(*set, data, SPDIT_CLASSDRIVER, index, &driver); ++index) {
        SetupDiSetSelectedDriverW(*set, data, &driver);
    }
    // Success only if enumeration stopped because the list ended, so a list with no drivers also
    // gives 1. On any earlier failure *set is left for the caller to destroy.
    return GetLastError() == ERROR_NO_MORE_ITEMS ? 1 : 0;
}

int CInf::InstallDevice(BOOL* reboot)
{
    WCHAR service[255] = {};
    if (!GetServiceName(nullptr, service, 254) || service[0] == 0) {
        return 0;
    }
    CStr name(service);
    name.MakeUpper();
    WCHAR deviceName[MAX_PATH] = {};
    // A legacy device name is the upper-case service name after LEGACY_, e.g. "LEGACY_DRV"; a
    // virtual one is the bare upper-case name.
    FormatText(deviceName, MAX_PATH, virtualDevice_ ? WIDE("%s") : WIDE("LEGACY_%s"), name.c_str());
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA data{};
    int result = CreateDevice(&set, &data, deviceName);
    if (result) {
        result = SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, &data) ? 1 : 0;
    }
    if (result && virtualDevice_) {
        // The hardware id list is read as a multi-string and passed on as the id to update; the
        // outcome of that update does not change the result.
        BYTE ids[512 + 2] = {};
        DWORD type = 0;
        if (SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, &type, ids, 512, nullptr)) {
            BOOL updateReboot = FALSE;
            UpdateDriverForPlugAndPlayDevicesW(nullptr, reinterpret_cast<LPCWSTR>(ids), infPath_.c_str(), 0,
                                               &updateReboot);
        }
    }
    if (result && reboot != nullptr) {
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof(params);
        // Either restart flag from the class installer sets the caller's reboot flag; it is never
        // cleared here.
        if (SetupDiGetDeviceInstallParamsW(set, &data, &params) &&
            (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0) {
            *reboot = TRUE;
        }
    }
    // The set is destroyed even when CreateDevice failed partway.
    if (set != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(set);
    }
    return result;
}

void CInf::AfterInstall()
{
}

int CInf::FinishInstall(int result, BOOL* reboot)
{
    AfterInstall();
    // A pending move at reboot is reported only when the install succeeded.
    if (result && replacedAtReboot_ && reboot != nullptr) {
        *reboot = TRUE;
    }
    return result;
}

int CInf::InstallAll(BOOL* reboot)
{
    if (!IsOpen()) {
        return 0;
    }
    // The flag is reset first; later steps only ever set it.
    if (reboot != nullptr) {
        *reboot = FALSE;
    }
    int result = 1;
    for (const CStr& section : copyFilesSections_) {
        result &= InstallSectionFiles(section.c_str(), HKEY_LOCAL_MACHINE);
    }
    WCHAR service[255] = {};
    GetServiceName(nullptr, service, 254);
    const int enumerated =
        virtualDevice_ ? CServiceInfo::RootEnumKeyExists(service) : CServiceInfo::LegacyEnumKeyExists(service);
    // A device node is created only when the enumeration-key check fails and the Version section
    // gives both Class and ClassGUID.
    if (!enumerated && GetClass() != nullptr && GetClassGuid() != nullptr) {
        result &= InstallDevice(reboot);
    }
    for (const CStr& section : addServiceSections_) {
        result &= InstallServices(section.c_str());
    }
    for (const CStr& section : softwareSettingsSections_) {
        result &= InstallSoftwareSettings(section.c_str());
    }
    return FinishInstall(result, reboot);
}

int CInf::InstallSection(LPCWSTR section, BOOL* reboot)
{
    if (!IsOpen()) {
        return 0;
    }
    if (reboot != nullptr) {
        *reboot = FALSE;
    }
    int result = InstallSectionFiles(section, HKEY_LOCAL_MACHINE);
    WCHAR service[255] = {};
    GetServiceName(nullptr, service, 254);
    // Unlike InstallAll, only the legacy key check is used here, whatever virtualDevice_ holds.
    if (!CServiceInfo::LegacyEnumKeyExists(service) && GetClass() != nullptr && GetClassGuid() != nullptr) {
        result &= InstallDevice(reboot);
    }
    // Only a section named <section>.Services, ignoring case, that has an AddService or DelService
    // line is installed, and only the first such one.
    const CStr services = CStr(section) + WIDE(".Services");
    for (const CStr& name : SectionNames()) {
        if ((HasLine(name.c_str(), WIDE("AddService")) || HasLine(name.c_str(), WIDE("DelService"))) &&
            name.CompareNoCase(services.c_str()) == 0) {
            result &= InstallServices(name.c_str());
            break;
        }
    }
    const CStr settings = CStr(section) + WIDE(".SoftwareSettings");
    for (const CStr& name : softwareSettingsSections_) {
        // <section>.SoftwareSettings itself is installed when any collected name contains it.
        if (name.FindNoCase(settings.c_str()) != CStr::npos) {
            result &= InstallSoftwareSettings(settings.c_str());
            break;
        }
    }
    return FinishInstall(result, reboot);
}
