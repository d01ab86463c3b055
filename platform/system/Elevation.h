// Elevation: whether a process runs with administrator rights. A process is elevated when it
// was started through the "runas" verb (or by an elevated process), else as the machine fact
// "elevated" says (default true). Membership in the built-in Administrators group follows it.
// The machine fact "checkTokenMembership": "fail" makes the membership test fail.
#pragma once

#include <string>

#include "platform/base/Handles.h"
#include "platform/pipes/AccessControl.h"
#include "platform/system/Sids.h"

// Only the calling process's token (token null) is served. A member: the Administrators group
// when elevated, and the process's own user.
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

namespace standin {

// The environment entry that marks a process started elevated.
inline constexpr const char* kElevatedVariable = "QM_ELEVATED";

bool processElevated();

} // namespace standin
