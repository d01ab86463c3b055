#include "CommonPart/system/SystemUtil.h"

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
