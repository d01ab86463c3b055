#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"

namespace {

// Runs the body with a time zone set, and restores the previous one.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        if (const char* current = std::getenv("TZ"))
            previous_ = current, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (had_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous_;
    bool had_ = false;
};

std::uint64_t ticks(FILETIME t)
{
    return fileTimeToUint64(t);
}

} // namespace

TEST(TimeUtil, TimeToFileTimeIn64Bits)
{
    const std::pair<std::time_t, std::uint64_t> cases[] = {
        {0, 116444736000000000ull},
        {2147483647, 137919572470000000ull},     // 2038-01-19 03:14:07
        {2147483648LL, 137919572480000000ull},   // one second later: no wrap
        {4102444800LL, 157469184000000000ull},   // 2100-01-01
    };
    for (const auto& [t, expected] : cases) {
        FILETIME out{};
        timeToFileTime(t, &out);
        EXPECT_EQ(ticks(out), expected) << t;
    }
    EXPECT_EQ(fileTimeToUint64(FILETIME{0x89ABCDEFu, 0x01234567u}), 0x0123456789ABCDEFull);
}

TEST(TimeUtil, LocalTextsInUtc)
{
    ZoneGuard zone("UTC");
    EXPECT_EQ(parseLocalTime("2024-05-01 08:30:00"), 1714552200);
    EXPECT_EQ(parseLocalTime("2040-01-01 00:00:00"), 2208988800LL);
    EXPECT_EQ(ticks(localTimeTextToFileTime("2024-05-01 08:30:00")), 1714552200ull * 10000000 + 116444736000000000ull);

    const std::uint64_t local0830 = 1714552200ull * 10000000 + 116444736000000000ull;
    EXPECT_EQ(ticks(parseServerTimeToFileTime("2024-05-01T08:30:00.123Z")), local0830);
    EXPECT_EQ(ticks(parseServerTimeToFileTime("2024-05-01 08:30:00+08:00")), local0830);
    EXPECT_EQ(ticks(parseServerTimeToFileTime("2024-05-01T08:30:00-05:00")), local0830);
    EXPECT_EQ(ticks(parseServerTimeToFileTime("yesterday")), 0u);
    EXPECT_EQ(ticks(parseServerTimeToFileTime("")), 0u);
}

TEST(TimeUtil, SummerTimeIsTakenFromTheZone)
{
    ZoneGuard zone("Europe/Berlin");
    // 2024-07-01 12:00 in Berlin is 10:00 UTC (daylight-saving time in force).
    EXPECT_EQ(parseLocalTime("2024-07-01 12:00:00"), 1719828000);
    EXPECT_EQ(parseLocalTime("2024-01-15 12:00:00"), 1705316400);
    // The local wall clock stays what the text says.
    const FILETIME wall = localTimeTextToFileTime("2024-07-01 12:00:00");
    SYSTEMTIME fields{};
    ASSERT_TRUE(FileTimeToSystemTime(&wall, &fields));
    EXPECT_EQ(fields.wHour, 12);
    EXPECT_EQ(ticks(parseServerTimeToFileTime("2024-07-01T12:00:00Z")), 1719828000ull * 10000000 + 116444736000000000ull);
}

// Near a change of offset, in a gap, in a repeated hour, out of range or unread, a text reads as
// mktime reads it, in zones east and west and with offsets that are not whole hours.
TEST(TimeUtil, LocalTextsReadAsMktimeReadsThemNearChangesOfOffset)
{
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"};
    const char* texts[] = {
        "2024-03-30 02:30:00", "2024-03-31 01:59:59", "2024-03-31 02:30:00", "2024-03-31 03:00:00",
        "2024-04-01 02:30:00", "2024-10-26 02:30:00", "2024-10-27 02:30:00", "2024-10-27 03:00:00",
        "2024-10-28 02:30:00", "2024-03-10 02:30:00", "2024-11-03 01:30:00", "2024-04-07 01:45:00",
        "2024-10-06 02:15:00", "2024-02-30 12:00:00", "1969-12-31 23:59:59", "2038-01-19 03:14:08",
        "2026-01-01 00:00:00", "not a time",          "",
    };
    for (const char* zone : zones) {
        ZoneGuard guard(zone);
        for (const char* text : texts) {
            std::tm fields{};
            if (strptime(text, "%Y-%m-%d %H:%M:%S", &fields) == nullptr)
                fields = std::tm{};
            fields.tm_isdst = -1;
            EXPECT_EQ(parseLocalTime(text), std::mktime(&fields)) << zone << " " << text;
        }
    }
}
