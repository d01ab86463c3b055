/*
 * Serves the computer and user names from machine facts; both calls share one copy routine and
 * differ only in the error for a short buffer and in whether the returned count includes the null.
 */
#include "platform/system/ComputerNames.h"

#include <cstring>
#include <string>

#include "platform/base/LastError.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace {

// A missing or non-string fact yields an empty name, which copyName reports as ERROR_NOT_FOUND.
std::wstring factText(const char* name)
{
    const nlohmann::json fact = standin::machineFact(name);
    return fact.is_string() ? standin::utf8ToUtf16(fact.get<std::string>()) : std::wstring();
}

BOOL copyName(const std::wstring& name, LPWSTR buffer, LPDWORD size, DWORD tooSmallError, bool countNull)
{
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (name.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // Example: a five-unit name needs 6 units; a size of 5 gets back 6 with the error, while a
    // size of 6 copies the null too and returns 5 or 6 depending on countNull.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(tooSmallError);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), needed * sizeof(WCHAR));
    *size = countNull ? needed : needed - 1;
    return TRUE;
}

} // namespace

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    std::wstring name = factText("computerName");
    // Longer names are cut to 15 units before sizing, so the needed count never exceeds 16.
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    return copyName(name, buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    return copyName(factText("userName"), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}
