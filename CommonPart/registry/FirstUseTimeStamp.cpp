/*
 * Records the current system time in the current user's registry. The two FILETIME halves are
 * joined into one signed 64-bit count, which is written as decimal text under the constant key and
 * value names.
 */
#include "CommonPart/registry/FirstUseTimeStamp.h"

#include <cstdint>
#include <string>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/registry/RegistryUtil.h"

namespace {

std::wstring widenAscii(const std::string& text)
{
    // Each char becomes one wchar_t with the same value, so only plain ASCII names carry over
    // unchanged.
    return std::wstring(text.begin(), text.end());
}

} // namespace

bool writeFirstUseTimeStamp()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto stamp = static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
    RegValueText value;
    value.type = REG_SZ;
    value.text = std::to_wstring(stamp);
    return setRegValueText(HKEY_CURRENT_USER, widenAscii(kOuterClientRegKey), widenAscii(kTimeStampValueName), value);
}
