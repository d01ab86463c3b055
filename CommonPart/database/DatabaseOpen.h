// The database files and their connections. The caller of an opener owns the connection and
// closes it with sqlite3_close; the operations of the database layer on brevan.db use their
// thread's kept connection instead (KeptConnection.h).
#pragma once

#include <string>

#include <sqlite3.h>

// Open flags of the four openers: read-write, create, serialized, shared cache.
inline constexpr int kDatabaseOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE;

// How long a statement waits for a lock held by another connection or process before it fails
// (and the operation's retry loop takes over).
inline constexpr int kBusyTimeoutMs = 100;

// Opens a database file (Windows form, UTF-8) with the given flags and the busy time-out. The
// connection is returned also when the open failed (SQLite hands one back then).
sqlite3* openConnection(const std::string& windowsPath, int flags, int& result);

// "brevan.db" in the database folder of the common application-data folder.
sqlite3* openDatabase();
// That file's path (Windows form, UTF-8).
std::string sharedDatabasePath();
// "syncEvent.db" in the same folder.
sqlite3* openEventDatabase();
// The host and the client configuration databases at a caller's path (UTF-8, Windows form).
sqlite3* openHostConfigDatabase(const std::string& path);
sqlite3* openElectronConfigDatabase(const std::string& path);

// Runs a statement text (every statement in it) up to 200 times, 10 ms apart, until it
// prepares and runs without error.
bool execWithRetry(sqlite3* db, std::string statement);
// Runs a statement text once and logs a failure.
void execLogged(sqlite3* db, const std::string& statement);
// SQLite's message for the connection's last error; empty without a connection.
std::string lastDbError(sqlite3* db);
// The number of rows changed by the connection's most recent statement, in decimal.
std::wstring changeCountText(sqlite3* db);
