#include "CommonPart/system/SystemUtil.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

FILETIME fileTimeFromTicks(std::int64_t ticks)
{
    const auto bits = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

// Reads "%Y-%m-%d %H:%M:%S" into a zeroed record; false (record zero) when the text does not
// match. Daylight-saving time is left for the conversion to decide.
bool readCalendar(const std::string& text, std::tm& fields)
{
    fields = std::tm{};
    const bool read = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields) != nullptr;
    if (!read)
        fields = std::tm{};
    fields.tm_isdst = -1;
    return read;
}

// The zone is looked up again at most once a second (mktime reads it on every call).
void refreshZone()
{
    static std::atomic<std::int64_t> lastRefresh{0}; // 0: never
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = lastRefresh.load(std::memory_order_relaxed);
    if ((last != 0 && now - last < 1000) || !lastRefresh.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return;
    tzset();
}

// The local calendar time as mktime gives it, where the zone's offset is the same for a day
// either side (no change of offset near it leaves the answer open): the time read as UTC less
// that offset. False elsewhere, for mktime to decide.
bool quickLocalTime(const std::tm& fields, std::time_t& result)
{
    refreshZone();
    std::tm utc = fields;
    utc.tm_isdst = 0;
    const std::time_t asUtc = timegm(&utc);
    // A field out of its range is left to mktime's own normalisation.
    if (utc.tm_year != fields.tm_year || utc.tm_mon != fields.tm_mon || utc.tm_mday != fields.tm_mday ||
        utc.tm_hour != fields.tm_hour || utc.tm_min != fields.tm_min || utc.tm_sec != fields.tm_sec)
        return false;
    constexpr std::time_t kDay = 86400;
    std::tm local{};
    if (localtime_r(&asUtc, &local) == nullptr)
        return false;
    const std::time_t guess = asUtc - local.tm_gmtoff;
    for (const std::time_t at : {guess - kDay, guess, guess + kDay}) {
        std::tm around{};
        if (localtime_r(&at, &around) == nullptr || around.tm_gmtoff != local.tm_gmtoff)
            return false;
    }
    result = guess;
    return true;
}

} // namespace

void timeToFileTime(std::time_t t, LPFILETIME out)
{
    if (out != nullptr)
        *out = fileTimeFromTicks(static_cast<std::int64_t>(t) * kTicksPerSecond + kUnixEpochTicks);
}

std::uint64_t fileTimeToUint64(FILETIME time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::time_t parseLocalTime(const std::string& text)
{
    std::tm fields{};
    readCalendar(text, fields);
    std::time_t quick = 0;
    if (quickLocalTime(fields, quick))
        return quick;
    return std::mktime(&fields);
}

FILETIME localTimeTextToFileTime(const std::string& text)
{
    const std::time_t t = parseLocalTime(text);
    std::tm local{};
    FILETIME result{0, 0};
    if (localtime_r(&t, &local) == nullptr)
        return result;
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(local.tm_year + 1900);
    fields.wMonth = static_cast<WORD>(local.tm_mon + 1);
    fields.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    fields.wDay = static_cast<WORD>(local.tm_mday);
    fields.wHour = static_cast<WORD>(local.tm_hour);
    fields.wMinute = static_cast<WORD>(local.tm_min);
    fields.wSecond = static_cast<WORD>(local.tm_sec);
    SystemTimeToFileTime(&fields, &result);
    return result;
}

FILETIME parseServerTimeToFileTime(const std::string& text)
{
    std::string joined = text;
    auto split = text.find('T');
    if (split == std::string::npos)
        split = text.find(' ');
    if (split != std::string::npos) {
        std::string time = text.substr(split + 1);
        time = time.substr(0, time.find_first_of("+-Z"));
        time = time.substr(0, time.find('.'));
        joined = text.substr(0, split) + " " + time;
    }
    std::tm fields{};
    if (!readCalendar(joined, fields))
        return FILETIME{0, 0};
    const std::time_t t = std::mktime(&fields);
    return fileTimeFromTicks(static_cast<std::int64_t>(t) * kTicksPerSecond + kUnixEpochTicks);
}
