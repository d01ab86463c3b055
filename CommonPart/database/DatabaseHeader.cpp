#include "CommonPart/database/DatabaseHeader.h"

namespace qm::db {

bool readRollbackHeader(sqlite3* db, DatabaseHeader& header)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr)
        return false;
    // Bytes 18 and 19 are the read and write versions: 1 for a rollback journal, 2 for WAL.
    return file->pMethods->xRead(file, header.bytes, sizeof header.bytes, 0) == SQLITE_OK &&
           header.bytes[18] == 1 && header.bytes[19] == 1;
}

} // namespace qm::db
