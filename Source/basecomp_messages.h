// The localised messages of the base component's install and install-state
// operations: six texts per message (en, fr, it, de, es, ja).
#pragma once

#include "platform/windows.h"

enum class SetupMessage {
    kNoDevicesSpecified,
    kNoDevicesToInstall,
    kDeviceFailure,
    kShellCommand,
    kInfType,
    kOsNotSupported,
    kDiskSpace,
    kMarkedForRemoval,
};

// 1 fr, 2 it, 3 de, 4 es, 5 ja (whole code, ignoring case); 0 otherwise.
int LanguageIndex(LPCWSTR language);
// The entry at the language's index.
LPCWSTR DirectMessage(SetupMessage message, LPCWSTR language);
// The Japanese entry for "ja" when there is one, else the English text.
LPCWSTR InstallMessage(SetupMessage message, LPCWSTR language);
LPCWSTR EnglishMessage(SetupMessage message);
// Copies the text cut to the buffer (always terminated when length > 0).
void CopyMessage(LPWSTR out, DWORD length, LPCWSTR text);
