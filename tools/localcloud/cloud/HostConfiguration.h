// The host configuration that points a client at this service: every api name the sync
// program looks up, in the JSON form of "allHostConfig".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qm::localcloud {

// selectDomain 0, backupDomain [baseUrl], interfaceapi with group "cloudStorageDisk" (the
// sync-disk requests) and group "electron" ("baseDomain").
nlohmann::json hostConfiguration(const std::string& baseUrl);

} // namespace qm::localcloud
