// The engine's own table of the changes it makes to the disk on the service's word
// ("ownChange" in ownChanges.db beside brevan.db, created if missing). A row is committed
// before its change is made; it stays while the change runs and, for a removal (delete,
// rename, move), after it until the change journal's stored position has passed the change's
// records, so that the journal pass at start can tell the engine's removals from the user's.
// A row without an end position was left open by a kill. Paths are in normal form.
// An upload is noted too ("upload", the file's path and the MD5 of what was sent) while its
// request is out: one a kill left open tells the next start's listing that the service's
// version of the file with that content hash is the engine's own upload, whose reply never came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct OwnChangeRow {
    std::int64_t seq = 0;     // given by the table
    std::string kind;         // "delete", "rename", "move", "create", "update", "convert", "dehydrate", "upload"
    std::string path;         // the item; for a rename or a move its new path
    std::string secondPath;   // the old path of a rename or a move, else empty
    std::int64_t fileId = 0;  // the service's id of the item, 0 when not known
    std::int64_t startUsn = 0;             // the journal's next position when the row was written
    std::optional<std::int64_t> endUsn;    // the same when the change was done; none while open
    std::string run;          // the program run that wrote the row (this one when empty)
    std::int64_t sentSize = -1;  // an upload's: the size of the file when it was sent
    std::string sentHash;        // an upload's: the MD5 (lowercase hex) of the content sent, else empty
};

class OwnChangeTable {
public:
    // The seqs of rows written together: first to last.
    struct SeqRange {
        std::int64_t first = 0;
        std::int64_t last = -1;
        bool empty() const { return last < first; }
    };

    // Writes the rows in one transaction and gives each its seq; an empty range (one log line)
    // when they could not be written.
    static SeqRange insert(std::vector<OwnChangeRow>& rows);
    // The change of the rows is done: a removal's rows keep the end position, the others go.
    static bool finish(SeqRange seqs, bool removal, std::int64_t endUsn);
    // The same for rows whose change a start after a kill has nothing to finish or undo of
    // (leftOpen only drops them): they go with the next rows written, in their transaction.
    static void finishWithNextInsert(SeqRange seqs);
    // Rows another run left open, uploads aside.
    static std::vector<OwnChangeRow> leftOpen(const std::string& thisRun);
    // Whether an upload of the file (normal form) whose content had the hash `etag` was left
    // open by another run: the service's version with that content hash is the engine's own.
    // Never for an empty hash.
    static bool uploadLeftOpen(const std::string& path, const std::string& etag);
    // Forgets the uploads other runs left open (once the start's listing has met them).
    static bool eraseUploadsLeftOpen();
    // The removals' rows (delete, rename, move), open or done.
    static std::vector<OwnChangeRow> removals();
    static bool erase(const std::vector<std::int64_t>& seqs);
    // This program run's token, written into each row.
    static const std::string& run();
    // The table's database file (Windows form).
    static std::string databasePath();
};

} // namespace qm
