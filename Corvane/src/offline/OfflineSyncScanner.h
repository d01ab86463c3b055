// Reconciles what changed in the sync folders while the program was not running: new items are
// uploaded, placeholders changed, moved or renamed are reported to the server, and files deleted
// are found in the change journal and deleted on the server. Lives on the offline sync thread's
// stack for one scan; offlineSyncQuit ends it between items.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include <sqlite3.h>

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

    void run(const std::string& rootPath);

    void scanFolder(const std::string& folder, NewItems& newItems, ChangedItems& changed);
    // Uploads each path in order, waiting for each reply; the changed files' uploads too.
    static void uploadNewFiles(const NewItems& newItems);
    void syncChangedFiles(sqlite3* db, const ChangedItems& changed);
    void findPathFromAllTable(sqlite3* db, const ChangedItems& changed, RecordedRows& rows);
    void syncDeletedFiles(sqlite3* db, const std::string& folder);
    // Whether the table knew the file (relative path without the leading backslash) and its last
    // recorded change is older than the deletion record's UTC file time.
    bool syncDeletedFileFromDB(sqlite3* db, const std::string& table, const std::string& relativePath,
                               std::int64_t recordTime);
    static bool tableExists(sqlite3* db, const std::string& name);

private:
    std::string syncFolder; // the sync folder being scanned, UTF-8
    std::string rootPath;
    sqlite3* connection = nullptr; // the scan's one connection, while run is inside
};

// The batch size of new items and changed placeholders.
inline constexpr std::size_t kOfflineBatch = 800;
