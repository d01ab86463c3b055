/*
 * Decides elevation and answers token membership for the calling process: processElevated checks
 * the environment marker and then the machine fact, and CheckTokenMembership uses it for the SID
 * matched by isAdministrators while comparing any other SID with the current user's.
 */
#include "platform/system/Elevation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/machine/MachineRoot.h"

namespace {

std::vector<BYTE> sidBytes(PSID sid)
{
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

bool isAdministrators(PSID sid)
{
    // The match is byte for byte and the lengths must agree, so only this exact encoding counts.
    const BYTE admins[] = {SID_REVISION, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
    return GetLengthSid(sid) == sizeof(admins) && std::memcmp(sid, admins, sizeof(admins)) == 0;
}

} // namespace

namespace standin {

bool processElevated()
{
    const char* marked = std::getenv(kElevatedVariable);
    // Only the exact value "1" marks elevation; any other value falls through to the fact.
    if (marked != nullptr && std::strcmp(marked, "1") == 0)
        return true;
    const nlohmann::json elevated = machineFact("elevated");
    // A missing or non-boolean fact means elevated; only an explicit false clears it.
    return !elevated.is_boolean() || elevated.get<bool>();
}

} // namespace standin

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember)
{
    if (isMember == nullptr || !IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (token != nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (standin::machineFact("checkTokenMembership") == "fail") {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (isAdministrators(sid))
        *isMember = standin::processElevated() ? TRUE : FALSE;
    else
        *isMember = sidBytes(sid) == standin::userSid(static_cast<unsigned>(::geteuid())) ? TRUE : FALSE;
    return TRUE;
}
