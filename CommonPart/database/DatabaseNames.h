// Names of the database layer's files and fixed tables, and the check that every table name
// placed into a statement is one of them or a sync root's own table.
#pragma once

#include <string>

namespace qm::db {

inline const std::string kBrevanConfigTable = "brevanConfig";
inline const std::string kHostConfigTable = "hostConfig";
inline const std::string kElectronConfigTable = "electronConfig";
inline const std::string kTemporaryStorageAreaTable = "temporaryStorageArea";

inline const std::string kSandboxConfigPrefix = "sbConfig_";
inline const std::string kSandboxObjectPrefix = "sbObject_";

inline const std::string kDatabaseFolderSuffix = "\\OmbrixBrevan\\DataBase\\";
inline const std::string kSharedDatabaseName = "brevan.db";
inline const std::string kEventDatabaseName = "syncEvent.db";

// "sbConfig_" or "sbObject_" followed by 32 lowercase hexadecimal digits.
bool isSandboxTableName(const std::string& name);
bool isSandboxConfigTableName(const std::string& name);
bool isSandboxObjectTableName(const std::string& name);

// The Linux path that SQLite opens for a Windows path (UTF-8). A path that maps to no Linux
// path must not become SQLite's empty name (a private temporary database): it then names a
// file that can never be created, so the open fails.
std::string sqliteFilePath(const std::string& windowsPath);

// A table name taken from sqlite_master, written as a quoted identifier.
std::string quoteIdentifier(const std::string& name);

// A LIKE pattern (used with ESCAPE '!') that matches every path below the folder: the folder's
// path with '!', '%' and '_' escaped, then a backslash and '%'.
std::string belowFolderPattern(const std::string& folderPath);

} // namespace qm::db
