// Per-user values of brevanConfig: one JSON object per key whose members are user ids and whose
// member values are strings. The current user is the stored userId at the time of the call.
#pragma once

#include <string>

void setUserConfigValue(const std::string& key, const std::string& value);
std::string getUserConfigValue(const std::string& key);
