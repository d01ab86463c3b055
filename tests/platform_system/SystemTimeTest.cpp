/*
 * Checks SystemTimeToFileTime and FileTimeToSystemTime against known tick counts, checks that
 * out-of-range fields are refused, and checks that the current time agrees with std::time. A
 * FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC, split into two 32-bit halves.
 */
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {
// Joins the high and low halves into one 64-bit tick count.
std::uint64_t ticks(const FILETIME& t)
{
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}
} // namespace

TEST(SystemTime, ConvertsBothWays)
{
    struct Case {
        SYSTEMTIME fields; // weekday included: it comes back from FileTimeToSystemTime
        std::uint64_t ticks;
    };
    // Fields are in SYSTEMTIME order: year, month, weekday, day, hour, minute, second,
    // milliseconds. 116444736000000000 is 1970-01-01 in ticks.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 12, 30, 15, 250}, 125963010152500000ull},
        {{2038, 1, 2, 19, 3, 14, 7, 0}, 137919572470000000ull},   // the last second of 32-bit time
        {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},   // and the one after
        {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ull},     // 2100 is no leap year
        {{30827, 12, 5, 31, 23, 59, 59, 999}, 0}, // the last one; its count is not checked
    };
    for (const auto& c : cases) {
        FILETIME converted{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &converted)) << c.fields.wYear;
        // A count of zero means "not checked", except for 1601, whose count really is 0.
        if (c.ticks != 0 || c.fields.wYear == 1601) {
            EXPECT_EQ(ticks(converted), c.ticks) << c.fields.wYear;
        }
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&converted, &back));
        // The round trip must give back every field byte for byte, including the weekday computed
        // by the conversion.
        EXPECT_EQ(std::memcmp(&back, &c.fields, sizeof(back)), 0) << c.fields.wYear << " weekday " << back.wDayOfWeek;
    }
}

TEST(SystemTime, RefusesFieldsOutOfRange)
{
    // Each entry breaks one rule: a year before 1601, February 29 in 2023, months 13 and 0, April
    // 31, day 0, hour 24, minute 60 and 1000 ms.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
        {2024, 4, 0, 31, 0, 0, 0, 0},  {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0},
        {2024, 1, 0, 1, 0, 0, 0, 1000}, {2024, 0, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& fields : bad) {
        FILETIME out{};
        // Clearing the error first shows that the failing call itself sets
        // ERROR_INVALID_PARAMETER.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&fields, &out)) << fields.wYear << "-" << fields.wMonth << "-" << fields.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A high half of 0x80000000 makes the count at least 2^63, beyond what a SYSTEMTIME can hold.
    const FILETIME tooLate{0, 0x80000000u};
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
}

TEST(SystemTime, CurrentTimeAgreesWithTheClock)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Subtracting the 1970 tick count and dividing by 10^7 gives Unix seconds, which may be at
    // most 2 s off std::time.
    const auto seconds = static_cast<std::int64_t>((ticks(now) - 116444736000000000ull) / 10000000ull);
    EXPECT_LE(std::llabs(seconds - static_cast<std::int64_t>(std::time(nullptr))), 2);
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_GE(utc.wYear, 2024);
}
