// The machine's two product services, as the outer client's installer would leave them: run
// by the service doubles built beside this program.
#pragma once

#include <string>

namespace qm::client {

// Adds the service records that are missing (stopped, the maintenance double told where the
// sync program is) and, when the machine names no service account, makes this program's user
// the one the services run as.
bool prepareServices(const std::wstring& corvanePath);

} // namespace qm::client
