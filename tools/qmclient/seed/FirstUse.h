// What the first-use window does once the user has chosen the sync folder: the folder is made
// and registered as the current user's main sync root, and the first-use time stamp is written,
// so that the sync program starts its provider on it.
#pragma once

#include <string>

namespace qm::client {

// cachePath: Windows form, UTF-8. False when a step failed; the login values must be in place.
bool registerFirstUse(const std::string& cachePath);

} // namespace qm::client
