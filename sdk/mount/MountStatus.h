// The mount provider's state, asked on its pipe: "QueryMountInfo", answered by a line
// "MountDriveInfo:<state>:<letter>:<name>" (the name may hold colons).
#pragma once

#include <string>

namespace qm::sdk {

// The compact mount state object; "null" when the provider answered nothing usable; the stored
// letter and name with "unmounted" when it cannot be asked. The conversation ends after 5 s of
// machine time at most once the pipe is open.
std::string queryMountState();

} // namespace qm::sdk
