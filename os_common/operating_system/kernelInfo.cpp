/*
 * Fills a uname-style record on Windows from the system info, the OS version query and the host
 * name resolved through Winsock, and turns it into KernelInfo's strings. UnameImpl::Uname writes
 * each field through a bounded formatter. KernelInfo::Fill runs any UnameInterface on its own
 * zeroed record and copies each field up to its terminator. ToString joins the five strings into
 * labelled lines.
 */
#include "os_common/operating_system/kernelInfo.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Bounded print into a 40-byte field: true when it wrote at least one
// character and all of them fitted.
bool WriteField(char (&field)[40], const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(field, sizeof(field), format, arguments);
    va_end(arguments);
    field[sizeof(field) - 1] = '\0';
    // A written count of 0 (empty text) or of 40 and above (truncated, such as a 45-character host
    // name) counts as failure.
    return written > 0 && written < static_cast<int>(sizeof(field));
}

std::string FieldText(const char (&field)[40])
{
    return std::string(field, std::find(field, field + sizeof(field), '\0'));
}

} // namespace

bool UnameImpl::Uname(UnameRecord* record)
{
    if (record == nullptr) {
        return false;
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    const bool haveVersion = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)) != FALSE;

    bool result = true;
    // WriteField comes before && result, so every field is still attempted after an earlier
    // failure.
    result = WriteField(record->sysname, "%s", "Windows") && result;
    result = WriteField(record->machine, "%u", static_cast<unsigned>(system.wProcessorArchitecture)) && result;
    // Release and version are left untouched when the version query or an earlier field failed.
    if (haveVersion && result) {
        result = WriteField(record->release, "%d.%d", static_cast<int>(version.dwMajorVersion),
                            static_cast<int>(version.dwMinorVersion)) &&
                 result;
        result = WriteField(record->version, "SP %d Build %d", static_cast<int>(version.wServicePackMajor),
                            static_cast<int>(version.dwBuildNumber)) &&
                 result;
    } else {
        result = false;
    }

    WSADATA sockets{};
    // Winsock must be started before gethostname and gethostbyname, and each later exit pairs it
    // with WSACleanup.
    if (WSAStartup(MAKEWORD(2, 2), &sockets) != 0) {
        return false;
    }
    if (!result) {
        WSACleanup();
        return false;
    }
    char host[128] = {};
    if (gethostname(host, static_cast<int>(sizeof(host))) != 0) {
        result = false;
    }
    // The node name is the resolved host entry's name, not the raw gethostname text.
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_name == nullptr) {
        WSACleanup();
        return false;
    }
    result = WriteField(record->nodename, "%s", entry->h_name) && result;
    return WSACleanup() == 0 && result;
}

UnameImpl& UnameImpl::Instance()
{
    static UnameImpl instance;
    return instance;
}

// The parentheses value-initialise the record, so fields that Uname never writes read back as
// empty strings.
KernelInfo::KernelInfo() : record_(new UnameRecord())
{
}

void KernelInfo::Fill(UnameInterface* uname)
{
    if (uname == nullptr) {
        VELA_THROW(NullUnameException);
    }
    uname->Uname(record_.get());
    name_ = FieldText(record_->sysname);
    node_ = FieldText(record_->nodename);
    release_ = FieldText(record_->release);
    version_ = FieldText(record_->version);
    arch_ = FieldText(record_->machine);
}

std::string KernelInfo::ToString() const
{
    return "Name:    " + name_ + "\n" + "Version: " + version_ + "\n" + "Node:    " + node_ + "\n" +
           "Release: " + release_ + "\n" + "Arch:    " + arch_ + "\n";
}
