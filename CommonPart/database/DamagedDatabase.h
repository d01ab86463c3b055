// A database file that SQLite finds damaged ("database disk image is malformed", or no database
// at all) is set aside: renamed beside itself together with its journal files, kept and never
// deleted, so that the next open makes a fresh file at the path.
#pragma once

#include <string>

namespace qm::db {

// True when SQLite reports the file at the Windows path damaged, at the open or in its quick
// check, with SQLite's words in `problem`. A missing or empty file, a lock held by another
// connection or any other failure is no judgement: false.
bool isDamagedDatabase(const std::string& windowsPath, std::string& problem);

// Renames the file, and its "-journal", "-wal" and "-shm" files where they exist, to
// "<name>.damaged-<yyyyMMdd-HHmmss>" (a number added when that name is taken) in the same
// folder. The file's new path (Windows form), or empty text with one log line when the file
// could not be renamed.
std::string setDatabaseAside(const std::string& windowsPath);

} // namespace qm::db
