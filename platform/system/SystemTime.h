// Calendar times (SYSTEMTIME) and FILETIME: 100-nanosecond intervals since 1601-01-01.
#pragma once

#include "platform/base/WinTypes.h"

// Fails with ERROR_INVALID_PARAMETER for a field out of range (years 1601 to 30827); the
// weekday is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Fails with ERROR_INVALID_PARAMETER for values of 0x8000000000000000 and above.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
// The current time in UTC or in the local time zone.
void GetSystemTime(SYSTEMTIME* systemTime);
void GetLocalTime(SYSTEMTIME* systemTime);
