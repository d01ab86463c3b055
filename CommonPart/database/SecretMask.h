// Values of keys that name a secret never appear in a log line.
#pragma once

#include <string>

namespace qm::db {

// True for a name that holds "token", "password" or "secret" in any letter case, for the names
// of the secret settings, and for a name whose last word is "key" ("apiKey", "auth-key");
// "hotkey" or "keyboard" are no secrets.
bool isSecretKey(const std::string& key);
// The value as a log line may show it: "***" for a secret key.
std::string loggableValue(const std::string& key, const std::string& value);

} // namespace qm::db
