// Values of key/value tables kept between reads while their database file has had no commit:
// the requests read the same few settings (the version, the platform, the token, the service's
// addresses) several times each, and every read costs a transaction on a connection that other
// threads of the process share the cache of.
#pragma once

#include <string>

#include <sqlite3.h>

namespace qm::db {

// readKeyValue, answered from the value read before when nothing can have changed it since:
// on a thread's kept connection (see KeptConnection.h), the same file (device and inode) in
// rollback-journal mode, with no journal beside it (no write transaction under way in any
// process) and the change counter of its header as it was when the value was read. Anything
// else reads the table (on such a connection all of a small table's values at once), and the
// values read are kept when the file showed the same counter and no journal before and after
// the read. Any other connection, and a kept one inside a
// transaction of its own, always reads the table.
bool readCommittedKeyValue(sqlite3* db, const std::string& table, const std::string& key, std::string& value);

} // namespace qm::db
