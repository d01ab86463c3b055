// The header of a database file as it stands on disk, read without a transaction (a read
// transaction costs a lock, a look for a hot journal and an unlock). Only a file in
// rollback-journal mode is read: a WAL file's header may lag its log.
#pragma once

#include <cstdint>

#include <sqlite3.h>

namespace qm::db {

struct DatabaseHeader {
    unsigned char bytes[100] = {};

    // Raised by every commit of a write transaction (in rollback-journal mode), by any
    // connection or process; written to the file before that commit ends.
    std::uint32_t changeCounter() const { return field(24); }
    // Raised by every change of the schema.
    std::uint32_t schemaVersion() const { return field(40); }

private:
    std::uint32_t field(int offset) const
    {
        return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
               (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
    }
};

// The header of the connection's main database file; false when that file is not open, is too
// short or is not in rollback-journal mode.
bool readRollbackHeader(sqlite3* db, DatabaseHeader& header);

} // namespace qm::db
