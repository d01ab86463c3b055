// Reads of a key/value table on a connection the caller holds.
#pragma once

#include <string>

#include <sqlite3.h>

namespace qm::db {

// The key's value (empty when it has no row or is NULL), up to five attempts 10 ms apart;
// false when no attempt succeeded. Nothing is logged.
bool readKeyValue(sqlite3* db, const std::string& table, const std::string& key, std::string& value);
// The same on brevanConfig, logging a failure as the configuration getter does.
bool readConfigValue(sqlite3* db, const std::string& key, std::string& value);

} // namespace qm::db
