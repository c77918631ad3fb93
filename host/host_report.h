// What the host program does with the component's exports once it has
// them, and how it prints the answers: the same on Linux and on Windows.
#pragma once

#include "os_common/installer/componentExports.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The exports' own signatures: a call through any other function type is
// undefined behaviour.
using Unit = WCHAR;
using GetInterfaceVersionFn = decltype(&GetInterfaceVersion);
using GetPropertyFn = decltype(&GetProperty);
using InstallFn = decltype(&Install);

// The meaning of a host status (0 to 3).
const char* StatusMeaning(long status);

// UTF-16 units up to the first 0 (at most count) as UTF-8.
std::string ToUtf8(const Unit* text, size_t count);

// Each line of the text indented, CR LF shown as a line end.
void PrintIndented(const std::string& text);

// Prints the interface version and the eight properties, then calls Install
// when install is true and prints its status and summary; returns the
// status (3, not attempted, when Install was not called).
long CallExports(GetInterfaceVersionFn getInterfaceVersion, GetPropertyFn getProperty, InstallFn install,
                 bool callInstall);

// Prints what the component told the setup log during this run (the usage
// of /help, for one) and the log files of the log folder, then the host
// status; returns that status (0 for a value the component may not return).
int FinishRun(const std::string& told, const std::string& logFolder, const std::vector<std::string>& logs,
              long status);

} // namespace host
