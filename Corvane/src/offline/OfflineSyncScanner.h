// Reconciles what changed in the sync folders while the program was not running, around the
// start's listing: placeholders moved or renamed are reported to the server first (by their ids,
// so that the listing finds them where the user put them), and files deleted are found in the
// change journal; after the listing new items are uploaded and the deletions are weighed against
// what the service holds now (see qm::HeldDeletions). Lives on the offline sync thread's stack
// for one scan; offlineSyncQuit ends it between items.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "Corvane/src/syncfile/HeldDeletions.h"

class OfflineSyncScanner {
public:
    using NewItems = std::list<std::string>;
    using ChangedItems = std::map<std::int64_t, std::string>;

    // A row of a sync folder's file table and the folder under whose table it was found.
    struct RecordedRow {
        std::int64_t id = 0;
        std::string filePath; // relative to the folder, with a leading backslash
        std::string mtime;    // "%Y-%m-%d %H:%M:%S", local time
        std::string folder;
    };
    using RecordedRows = std::map<std::int64_t, RecordedRow>;

    // The start's listing: it leaves out what the deletions hold back and calls `afterListing`
    // once it is done (SyncFileHandler::passAtStart).
    using Listing = std::function<void(const qm::HeldDeletions&, const std::function<void()>& afterListing)>;

    // The whole reconciliation; without a listing, new items and deletions follow the walk.
    void run(const std::string& rootPath, const Listing& listing = {});

    void scanFolder(const std::string& folder, NewItems& newItems, ChangedItems& changed);
    // Uploads each path in order, waiting for each reply; the changed files' uploads too.
    static void uploadNewFiles(const NewItems& newItems);
    // The new items found by the walk that are still new items (the listing may have put the
    // service's item at such a path), uploaded in walk order.
    void uploadNewItems();
    void syncChangedFiles(sqlite3* db, const ChangedItems& changed);
    void findPathFromAllTable(sqlite3* db, const ChangedItems& changed, RecordedRows& rows);
    // The deletions held, weighed and sent; the journal positions move past them only then.
    void sendDeletions();
    // Reads the folder's deletions from the change journal and holds them.
    void syncDeletedFiles(sqlite3* db, const std::string& folder);
    // Whether the table knew the file (relative path without the leading backslash) and its last
    // recorded change is older than the deletion record's UTC file time.
    bool syncDeletedFileFromDB(sqlite3* db, const std::string& table, const std::string& relativePath,
                               std::int64_t recordTime);
    static bool tableExists(sqlite3* db, const std::string& name);

private:
    // Finishes what a kill left open, walks the sync folders, sends the moves and renames and
    // reads the deletions; false when the database could not be opened.
    bool readChanges(const std::string& root);

    std::string syncFolder; // the sync folder being scanned, UTF-8
    std::string rootPath;
    sqlite3* connection = nullptr; // the scan's one connection, while run is inside
    NewItems newFound;     // every sync folder's, in walk order
    qm::HeldDeletions held; // every sync folder's
    std::vector<std::pair<std::string, std::int64_t>> positions; // journal position to store, by folder
};

// The batch size of changed placeholders.
inline constexpr std::size_t kOfflineBatch = 800;
