/*
 * Calls the component's exports and prints each answer for the host program. CallExports asks for
 * the interface version, has QueryProperties read the eight properties by id into buffers shaped
 * by their kind, and then may call Install with a summary buffer. ToUtf8 turns the UTF-16 answers
 * into UTF-8, and PrintIndented prints text that spans several lines. FinishRun comes after the
 * component is unloaded: it prints the setup-log excerpt and the log file names, then turns the
 * status into the exit code.
 */
#include "host/host_report.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Text properties get this many units (and a terminator after them).
constexpr uint32_t kPropertyCapacity = 1024;
// The summary text of Install.
constexpr uint32_t kSummaryCapacity = 16384;
// The install-state record: a 32-bit state and a 1024-unit message.
constexpr uint32_t kInstallStateRecordSize = 4 + 1024 * 2;

// States 1 to 8 have a meaning; any other value is "unknown state".
const char* InstallStateMeaning(int32_t state)
{
    switch (state) {
    case 1: return "the installed firmware is the package's";
    case 2: return "older firmware installed: the update applies";
    case 3: return "newer firmware installed";
    case 4: return "installed, hardware not present";
    case 5: return "hardware present, not installed";
    case 6: return "hardware not present";
    case 7: return "cannot install";
    case 8: return "state not determined";
    default: return "unknown state";
    }
}

// Ids 1 to 4 are read as text, 5 as the install-state record and 6 to 8 as a 32-bit value; the
// last argument is null in every call.
void QueryProperties(GetPropertyFn getProperty)
{
    static const char* const kNames[] = {
        "MVKPROP_NAME", "MVKPROP_DESCRIPTION", "MVKPROP_VERSIONCURRENT", "MVKPROP_VERSIONNEW",
        "MVKPROP_INSTALLSTATE", "MVKPROP_SUPPORTSILENTINSTALL", "MVKPROP_SUPPORTSILENTUPDATE",
        "MVKPROP_SUPPORTDOWNGRADE",
    };
    for (uint32_t id = 1; id <= 8; ++id) {
        const char* name = kNames[id - 1];
        if (id <= 4) {
            // One unit more than the capacity passed, all zero, so even a full 1024-unit answer
            // ends in a terminator for ToUtf8.
            std::vector<Unit> text(kPropertyCapacity + 1, 0);
            const int ok = getProperty(id, text.data(), kPropertyCapacity, nullptr);
            std::printf("GetProperty(%u, %s) = %d: \"%s\"\n", id, name, ok,
                        ok != 0 ? ToUtf8(text.data(), text.size()).c_str() : "");
        } else if (id == 5) {
            std::vector<unsigned char> record(kInstallStateRecordSize, 0);
            const int ok = getProperty(id, record.data(), kInstallStateRecordSize, nullptr);
            int32_t state = 0;
            // The state is copied out of the record's first four bytes rather than read through a
            // cast pointer, and it is printed only when the call succeeded.
            std::memcpy(&state, record.data(), sizeof(state));
            if (ok != 0) {
                std::printf("GetProperty(%u, %s) = %d: %d (%s)\n", id, name, ok, state, InstallStateMeaning(state));
            } else {
                std::printf("GetProperty(%u, %s) = %d\n", id, name, ok);
            }
        } else {
            // Starts at 0, so a failed call prints 0 as the value.
            uint32_t value = 0;
            const int ok = getProperty(id, &value, sizeof(value), nullptr);
            std::printf("GetProperty(%u, %s) = %d: %u\n", id, name, ok, value);
        }
    }
}

} // namespace

const char* StatusMeaning(long status)
{
    switch (status) {
    case 0: return "fatal error";
    case 1: return "updated";
    case 2: return "reboot required";
    case 3: return "not attempted";
    default: return "not a host status";
    }
}

std::string ToUtf8(const Unit* text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count && text[i] != 0; ++i) {
        uint32_t c = text[i];
        // The i + 1 < count test keeps a high surrogate in the last slot from reading past count.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A pair D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F
            // 98 80; a surrogate without its partner becomes U+FFFD.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void PrintIndented(const std::string& text)
{
    std::string line;
    // The loop runs one past the end to flush the last line, which prints only when it is
    // non-empty: "a\r\nb\n" prints two lines, while a blank line in the middle still prints.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (i < text.size() || !line.empty()) {
                std::printf("    %s\n", line.c_str());
            }
            line.clear();
        } else {
            line += text[i];
        }
    }
}

long CallExports(GetInterfaceVersionFn getInterfaceVersion, GetPropertyFn getProperty, InstallFn install,
                 bool callInstall)
{
    int interfaceVersion = 0;
    const int answered = getInterfaceVersion(&interfaceVersion);
    std::printf("GetInterfaceVersion = %d: %d\n", answered, interfaceVersion);
    QueryProperties(getProperty);

    long status = 3;
    if (!callInstall) {
        std::printf("Install: not called (VELA_HOST_INSTALL=0)\n");
    } else {
        // The summary gets one spare zero unit, as the property texts do.
        std::vector<Unit> summary(kSummaryCapacity + 1, 0);
        static const Unit kLanguage[] = WIDE("en");
        status = install(0, 0, summary.data(), kSummaryCapacity, kLanguage);
        std::printf("Install = %ld\n", status);
        std::printf("Summary:\n");
        PrintIndented(ToUtf8(summary.data(), summary.size()));
    }
    std::fflush(stdout);
    return status;
}

int FinishRun(const std::string& told, const std::string& logFolder, const std::vector<std::string>& logs,
              long status)
{
    if (!told.empty()) {
        std::printf("Setup log of this run:\n");
        PrintIndented(told);
    }
    if (!logs.empty()) {
        std::printf("Logs in %s:\n", logFolder.c_str());
        for (const auto& name : logs) {
            std::printf("    %s\n", name.c_str());
        }
    }
    // A status outside 0 to 3 still exits with 0 but prints the value: 7 gives "Host exit status:
    // 0 (the component returned 7, not a host status)".
    if (status < 0 || status > 3) {
        std::printf("Host exit status: 0 (the component returned %ld, %s)\n", status, StatusMeaning(status));
        return 0;
    }
    std::printf("Host exit status: %ld (%s)\n", status, StatusMeaning(status));
    return static_cast<int>(status);
}

} // namespace host
