/*
 * Converts between SYSTEMTIME fields and FILETIME tick counts of 100 ns by going through day
 * counts since the Unix epoch. daysFromCivil and civilFromDays do the calendar arithmetic, and
 * kDaysFrom1601To1970 shifts between that epoch and the FILETIME one. The current time comes from
 * CLOCK_REALTIME, either as ticks or broken down with gmtime_r or localtime_r.
 */
#include "platform/system/SystemTime.h"

#include <ctime>

#include "platform/base/LastError.h"

namespace {

// One tick is 100 ns, so 10^7 ticks make a second and 10^4 a millisecond.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so the leap day falls at a year's end. January and February
    // count as part of the previous year.
    year -= month <= 2;
    // Rounds toward negative infinity, so a negative year still lands in the right 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the March-based year: month 3 has index 0 and gives 0, month 4 gives (153 + 2) / 5 =
    // 31, and day then adds its offset.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Adds the era's leap days by the divide-by-4, not-by-100 rule; the 400 rule is covered by
    // whole eras.
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    // Floor division as in daysFromCivil, so days before the epoch get a negative era.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Removes the era's leap days before dividing by 365, giving the year within the era.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month index from March: 0 is March and 11 is February.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    // Maps the index back to calendar months: index 10 gives 1 and index 0 gives 3.
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February belong to the next civil year, undoing the shift in daysFromCivil.
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

unsigned daysInMonth(unsigned year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Divisible by 4 except centuries, unless divisible by 400: 1700 gives February 28 days, 1600
    // gives 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

void fillSystemTime(const std::tm& fields, unsigned milliseconds, SYSTEMTIME* out)
{
    // std::tm counts years from 1900 and months from 0.
    out->wYear = static_cast<WORD>(fields.tm_year + 1900);
    out->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    out->wDay = static_cast<WORD>(fields.tm_mday);
    out->wHour = static_cast<WORD>(fields.tm_hour);
    out->wMinute = static_cast<WORD>(fields.tm_min);
    out->wSecond = static_cast<WORD>(fields.tm_sec);
    out->wMilliseconds = static_cast<WORD>(milliseconds);
}

// The current time, broken down as UTC or local time by the given conversion.
void fillCurrentTime(std::tm* (*breakDown)(const time_t*, std::tm*), SYSTEMTIME* systemTime)
{
    if (systemTime == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    breakDown(&now.tv_sec, &fields);
    // Milliseconds are truncated from the nanoseconds, so 999999999 ns gives 999.
    fillSystemTime(fields, static_cast<unsigned>(now.tv_nsec / 1000000), systemTime);
}

} // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime)
{
    // Checking the day against the month's length rejects, for example, day 30 in month 2.
    // wDayOfWeek is never read.
    if (st == nullptr || fileTime == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) + kDaysFrom1601To1970;
    // All the arithmetic is in 64 bits, so the latest allowed year still fits before the cast to
    // unsigned ticks.
    const std::int64_t seconds = days * kSecondsPerDay + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * kTicksPerMillisecond);
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st)
{
    // A set top bit would make the tick count negative as int64.
    if (fileTime == nullptr || st == nullptr || (fileTime->dwHighDateTime & 0x80000000u) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32 |
                                                 fileTime->dwLowDateTime);
    // The tick count is non-negative here, so / and % act as floor division and remainder.
    const std::int64_t seconds = ticks / kTicksPerSecond;
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t secondOfDay = seconds % kSecondsPerDay;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // civilFromDays counts from the Unix epoch, so the 1601-based day count is shifted back.
    civilFromDays(days - kDaysFrom1601To1970, year, month, day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // Example: days 1 gives (1 + 1) % 7 = 2.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(secondOfDay / 3600);
    st->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    st->wSecond = static_cast<WORD>(secondOfDay % 60);
    // Sub-second ticks truncated to milliseconds: a remainder of 1234567 ticks gives 123.
    st->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime)
{
    if (fileTime == nullptr)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Unix seconds are moved to the 1601 epoch before scaling, and tv_nsec / 100 adds the
    // sub-second ticks.
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.tv_sec + kDaysFrom1601To1970 * kSecondsPerDay) *
                                    kTicksPerSecond +
                                static_cast<std::uint64_t>(now.tv_nsec / 100);
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void GetSystemTime(SYSTEMTIME* systemTime)
{
    fillCurrentTime(gmtime_r, systemTime);
}

void GetLocalTime(SYSTEMTIME* systemTime)
{
    fillCurrentTime(localtime_r, systemTime);
}
