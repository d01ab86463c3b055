// Database connections kept open by each thread between the operations of the database layer
// (one per database file), so that an operation does not open the file and read its schema
// anew. The
// kept connection is used only while it still names the file at the database's path: a file
// removed or replaced by another program or process makes the next operation open the new one
// (with the lines a fresh open logs). Changes written by other connections and processes are
// seen as with any connection: SQLite checks the file's change counter at each transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CommonPart/database/SqlRunner.h"

namespace qm::db {

using ConnectionOpener = std::function<sqlite3*()>;

// The calling thread's connection of the database at the Windows path, opened by `open` when
// there is none yet or the file at the path is no longer the one it was opened on; lent as
// keptDatabase lends its connection.
Connection keptConnection(const std::string& windowsPath, const ConnectionOpener& open);

// The calling thread's connection of brevan.db, lent until the returned object goes out of
// scope. A thread that already holds its kept connection (an operation inside another), and a
// database that cannot be opened, get a connection of their own that is closed at the end, as
// openDatabase gives it. A connection handed back inside a transaction is closed, which rolls
// the transaction back.
Connection keptDatabase();

// When `db` is the connection the calling thread's kept connections lent: true, with the
// statement of `sql` that connection keeps prepared between its operations (prepared now when
// it has none yet; nullptr when it cannot be prepared). Its user resets it and clears its
// bindings when done, and never finalizes it: the connection does when it closes. False for
// any other connection.
bool keptStatement(sqlite3* db, const std::string& sql, sqlite3_stmt*& statement);

// When `db` is the connection the calling thread's kept connections lent: true, with the device
// and inode of the file it was opened on (the file at its path when it was lent). False for any
// other connection.
bool keptFile(sqlite3* db, std::uint64_t& device, std::uint64_t& inode);

} // namespace qm::db
