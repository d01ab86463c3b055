// Values of keys that name a secret never appear in a log line.
#pragma once

#include <string>

namespace qm::db {

// True for the login token and for any key whose name contains "token", "password", "secret"
// or "key" in any letter case.
bool isSecretKey(const std::string& key);
// The value as a log line may show it: "***" for a secret key.
std::string loggableValue(const std::string& key, const std::string& value);

} // namespace qm::db
