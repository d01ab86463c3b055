// One change-journal record kept by the journal reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr std::size_t kUsnNameUnits = 262;

struct UsnRecordInfo {
    std::int64_t usn = 0;
    std::uint64_t fileRef = 0;
    std::uint64_t parentRef = 0;
    std::int64_t timeStamp = 0; // UTC file time
    std::uint32_t reason = 0;
    std::array<char16_t, kUsnNameUnits> fileName{}; // NUL-terminated

    std::u16string name() const { return std::u16string(fileName.data()); }
};
