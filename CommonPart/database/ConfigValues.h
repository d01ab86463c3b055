// The key/value configuration tables: brevanConfig in the shared database, hostConfig and
// electronConfig in the configuration databases at a caller's path, and any sync root's
// key/value table of the shared database.
#pragma once

#include <functional>
#include <string>

bool createConfigTable();
bool configTableExists();
bool createHostConfigTable(const std::string& databasePath);
bool createElectronConfigTable(const std::string& databasePath);

bool setConfigValue(const char* key, const char* value);
bool setConfigValueW(const char* key, const wchar_t* value);
std::string getConfigValue(const char* key);
// A heap buffer the caller releases with delete[]; empty text when the key has no value,
// nullptr only when the shared database cannot be opened.
wchar_t* getConfigValueW(const char* key);
// Every row of brevanConfig in the database at `databasePath`; false when it cannot be read.
bool getAllConfigValues(const std::wstring& databasePath,
                        const std::function<void(const std::string&, const std::wstring&)>& callback);

bool setHostConfigValue(const std::string& key, const std::string& value, const std::string& databasePath);
std::string getHostConfigValue(const std::string& key, const std::string& databasePath);
bool setElectronConfigValue(const std::string& key, const std::string& value, const std::string& databasePath);
std::string getElectronConfigValue(const std::string& key, const std::string& databasePath);
// A compact JSON array of {"key","value"} objects, "null" for an empty table, empty on failure.
std::string getAllElectronConfigValues(const std::string& databasePath);

// A value of brevanConfig or of a sync root's key/value table; a failure is logged (the getter
// then returns empty text, as for a key without a value).
bool setTableValue(const std::string& table, const std::string& key, const std::string& value);
std::string getTableValue(const std::string& table, const std::string& key);
