// Locale-formatted dates and times. The user's default locale is English
// (United States) unless the machine description's "locale" section names
// other formats ("time_format", "short_date_format").
#pragma once

#include "platform/win_types.h"

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007F

#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u

// Formats the time (null: the current local time) with the given picture
// (null: the locale's time format). Returns the characters written including
// the terminator, the size needed when cch is 0, or 0 on failure.
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cch);
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cch);
