// FILETIME (100-nanosecond ticks since 1601-01-01 UTC) and Linux time values.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/base/WinTypes.h"

namespace standin {

std::uint64_t fileTimeTicks(const FILETIME& time);
FILETIME fileTimeFromTicks(std::uint64_t ticks);
FILETIME fileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
timespec timespecFromFileTime(const FILETIME& time);

} // namespace standin
