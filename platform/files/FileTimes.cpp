/*
 * Converts between the FILETIME tick count, split into two DWORD halves, and Unix seconds plus
 * nanoseconds, shifting by the tick count of the Unix epoch.
 */
#include "platform/files/FileTimes.h"

namespace standin {
namespace {
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000; // 1970-01-01 in FILETIME ticks
} // namespace

std::uint64_t fileTimeTicks(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTimeFromTicks(std::uint64_t ticks)
{
    // FILETIME stores the low half first.
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

FILETIME fileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds)
{
    const std::int64_t ticks = seconds * kTicksPerSecond + nanoseconds / 100 + kUnixEpochTicks;
    // Times before 1601 give negative ticks and are clamped to 0. Nanoseconds below 100 are
    // dropped, so 1 s and 150 ns becomes 10000001 ticks past the epoch.
    return fileTimeFromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

timespec timespecFromFileTime(const FILETIME& time)
{
    const std::int64_t unixTicks = static_cast<std::int64_t>(fileTimeTicks(time)) - kUnixEpochTicks;
    std::int64_t seconds = unixTicks / kTicksPerSecond;
    std::int64_t rest = unixTicks % kTicksPerSecond;
    // Integer division truncates toward zero, so a time before 1970 gets a negative remainder.
    // Borrowing one second keeps tv_nsec in 0..999999999: -5 ticks become -1 s and 999999500 ns.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>(rest * 100);
    return result;
}

} // namespace standin
