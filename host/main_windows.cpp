// Stand-in for the host update manager on Windows: loads the component DLL
// in the package folder and drives its exports the way the manager does,
// then exits with the host status the component returned.
//
// The component's command line is this program's own command line, so the
// program takes its settings from the environment only:
//   VELA_PACKAGE       package folder to run in (default: the current folder)
//   VELA_COMPONENT     component DLL (default: vela_component.dll next to
//                      this program)
//   VELA_HOST_INSTALL  "0": unload the component without calling Install
//
// The machine is the real one: before it loads the component (whose process
// attach takes the inventory), the program asks the setup API for disk and
// storage-port interfaces and stops when there is any, unless
// VELA_HOST_DEVICES is "allow". The component's logs are on the system
// drive; the program reports what it wrote there.
#include "host/host_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Getenv(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::wstring();
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

std::string Utf8(const std::wstring& text)
{
    return host::ToUtf8(text.c_str(), text.size());
}

std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    return full;
}

std::wstring CurrentFolder()
{
    return FullPath(L".");
}

std::wstring ExecutableFolder()
{
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return L".";
    }
    std::wstring text(path.data(), length);
    const auto slash = text.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : text.substr(0, slash);
}

// Whether the setup API lists a present interface of the class.
bool HasInterface(const GUID& interfaceClass)
{
    const HDEVINFO list = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) {
        return false;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    GUID wanted = interfaceClass;
    const bool found = SetupDiEnumDeviceInterfaces(list, nullptr, &wanted, 0, &data) != FALSE;
    SetupDiDestroyDeviceInfoList(list);
    return found;
}

// The system drive's log folder of the component (C:\mvksystem\log).
std::wstring LogFolder()
{
    std::wstring drive = Getenv(L"SystemDrive");
    if (drive.empty()) {
        drive = L"C:";
    }
    return drive + L"\\mvksystem\\log";
}

// The file's bytes from offset on ("" when there are none).
std::string ReadFrom(const std::wstring& path, LONGLONG offset)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string text;
    LARGE_INTEGER size{};
    LARGE_INTEGER start{};
    start.QuadPart = offset;
    if (GetFileSizeEx(file, &size) && size.QuadPart > offset && size.QuadPart - offset < (64 << 20) &&
        SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        text.resize(static_cast<size_t>(size.QuadPart - offset));
        DWORD read = 0;
        if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
            read = 0;
        }
        text.resize(read);
    }
    CloseHandle(file);
    return text;
}

LONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The files of the component's log folder, for the report (sorted).
std::vector<std::string> LogFiles(const std::wstring& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (entry.cFileName[0] != L'.') {
            names.push_back(Utf8(entry.cFileName));
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

int Fatal()
{
    std::printf("Host exit status: 0 (%s)\n", host::StatusMeaning(0));
    return 0;
}

} // namespace

int main()
{
    const std::wstring component = Getenv(L"VELA_COMPONENT").empty() ? ExecutableFolder() + L"\\vela_component.dll"
                                                                      : FullPath(Getenv(L"VELA_COMPONENT"));
    const std::wstring package = Getenv(L"VELA_PACKAGE").empty() ? CurrentFolder() : FullPath(Getenv(L"VELA_PACKAGE"));
    const std::wstring logFolder = LogFolder();
    const std::wstring setupLog = logFolder + L"\\mvksetup.log";
    const LONGLONG setupLogStart = FileSize(setupLog);
    std::printf("Component: %s\n", Utf8(component).c_str());
    std::printf("Package:   %s\n", Utf8(package).c_str());
    std::printf("Machine:   this computer\n");
    std::fflush(stdout);

    // The component's inventory reads every storage device it finds; on a
    // computer that has any, a run is for the person who means it.
    if (Getenv(L"VELA_HOST_DEVICES") != L"allow" &&
        (HasInterface(GUID_DEVINTERFACE_DISK) || HasInterface(GUID_DEVINTERFACE_STORAGEPORT))) {
        std::fprintf(stderr, "host: this computer has disk or storage-port devices; the component is not loaded "
                             "(VELA_HOST_DEVICES=allow runs it)\n");
        return Fatal();
    }

    if (!SetCurrentDirectoryW(package.c_str())) {
        std::fprintf(stderr, "host: cannot enter the package folder %s: error %lu\n", Utf8(package).c_str(),
                     GetLastError());
        return Fatal();
    }

    // Loading runs the component's process attach: it reads the command line
    // and the package and takes its inventory.
    const HMODULE library = LoadLibraryW(component.c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "host: cannot load the component %s: error %lu\n", Utf8(component).c_str(),
                     GetLastError());
        return Fatal();
    }
    const auto find = [library](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    const auto getInterfaceVersion = reinterpret_cast<host::GetInterfaceVersionFn>(find("GetInterfaceVersion"));
    const auto getProperty = reinterpret_cast<host::GetPropertyFn>(find("GetProperty"));
    const auto install = reinterpret_cast<host::InstallFn>(find("Install"));
    if (getInterfaceVersion == nullptr || getProperty == nullptr || install == nullptr) {
        std::fprintf(stderr, "host: the component does not export GetInterfaceVersion, GetProperty and Install\n");
        FreeLibrary(library);
        return Fatal();
    }

    const long status = host::CallExports(getInterfaceVersion, getProperty, install, Getenv(L"VELA_HOST_INSTALL") != L"0");

    // Unloading runs the process detach (which finishes a run that was
    // never installed).
    FreeLibrary(library);

    return host::FinishRun(ReadFrom(setupLog, setupLogStart), Utf8(logFolder), LogFiles(logFolder), status);
}
