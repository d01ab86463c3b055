// The login values as the maintenance service keeps them: every member of the login object
// written into brevanConfig under its own name (text as it is, other values as JSON text).
#pragma once

#include <nlohmann/json.hpp>

namespace qm::client {

// False when the object is no object or a write fails.
bool writeLoginValues(const nlohmann::json& login);

} // namespace qm::client
