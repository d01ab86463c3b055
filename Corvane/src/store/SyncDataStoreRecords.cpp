// The file rows of the sync roots.
#include "Corvane/src/store/SyncDataStore.h"

#include <map>

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/database/SqlRunner.h"

namespace {

// The row of a task's file as the tables keep it; the hash column holds the server's etag.
SandboxObject rowOfTask(const SyncTask& task, const std::string& relative)
{
    SandboxObject row;
    row.id = task.info.fileId;
    row.file_path = relative;
    row.version = 1;
    row.dir = task.info.type;
    row.hash = task.info.etag;
    row.ctime = task.info.createAt;
    row.mtime = task.info.updateAt;
    row.size = task.info.size;
    return row;
}

SandboxObject recordRow(const SyncTask& task, int unpopulated, const std::string& root)
{
    // The row's path is the task path with the root cut off, so the root folder itself gets the
    // empty path. The unpopulated flag is kept only when the task's type is 1. Any other type
    // writes 0: with unpopulated 1, type 1 stores 1 and type 0 stores 0.
    SandboxObject row = rowOfTask(task, SyncDataStore::relativePath(root, task.path));
    row.unpopulated = task.info.type == 1 ? unpopulated : 0;
    return row;
}

// Moves the row of `fromPath` and every row below it from one root's table to another's, in one
// transaction, rewriting the `fromPath` prefix of each to `toPath`.
bool moveRowsBetweenTables(const std::string& fromTable, const std::string& toTable, const std::string& fromPath,
                           const std::string& toPath)
{
    // Both table names are joined into the SQL text rather than bound. If either fails the sandbox
    // table name check, nothing is opened or moved.
    if (!qm::db::isSandboxObjectTableName(fromTable) || !qm::db::isSandboxObjectTableName(toTable))
        return false;
    qm::db::Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    // Matches the item's own row, plus every row that the pattern from belowFolderPattern matches
    // under the LIKE with '!' as escape.
    const std::string selected = " WHERE file_path = ? OR file_path LIKE ? ESCAPE '!'";
    const std::string pattern = qm::db::belowFolderPattern(fromPath);
    std::string error;
    // The lambda copies the rows first and deletes them after. The && skips the delete when the
    // copy fails and returns false if either statement fails.
    const bool moved = qm::db::writeTransactionWithRetry(db.get(), [&] {
        // The new path is toPath followed by what remains after fromPath's length. With fromPath
        // "\A" and toPath "\B", the row "\A\x.txt" becomes "\B" + "\x.txt". A clashing row in the
        // target table is replaced.
        return qm::db::execBound(db.get(),
                                 "INSERT OR REPLACE INTO " + toTable
                                     + " (id, file_path, version, dir, hash, ctime, mtime, size, unpopulated)"
                                       " SELECT id, ? || substr(file_path, length(?) + 1), version, dir, hash, ctime,"
                                       " mtime, size, unpopulated FROM "
                                     + fromTable + selected,
                                 {toPath, fromPath, fromPath, pattern})
            && qm::db::execBound(db.get(), "DELETE FROM " + fromTable + selected, {fromPath, pattern});
    }, error);
    if (!moved)
        spdlog::error("moveFileData: moving rows failed, {}", error);
    return moved;
}

} // namespace

// A path under no listed root has no table, so this returns false without writing.
bool SyncDataStore::insertFileRecord(const SyncTask& task, int unpopulated)
{
    const std::string root = getSandboxRoot(task.path);
    if (root.empty())
        return false;
    return insertSandboxObject(sandboxObjectTableName(root), recordRow(task, unpopulated, root));
}

// Rows and populated marks are grouped per table so that each table gets one batch write. The
// callers pass one root listing that serves the whole batch.
bool SyncDataStore::insertFileRecords(const std::vector<PendingRecord>& records, const std::vector<std::string>& roots,
                                      const std::vector<std::string>& populatedFolders)
{
    // Each table's rows and the folders it marks populated.
    std::map<std::string, std::pair<std::vector<SandboxObject>, std::vector<std::string>>> byTable;
    std::map<std::string, std::string> tableOfRoot;
    // Caches each root's table name. The returned reference stays valid because std::map nodes do
    // not move when others are inserted.
    const auto tableOf = [&](const std::string& root) -> const std::string& {
        auto table = tableOfRoot.find(root);
        if (table == tableOfRoot.end())
            table = tableOfRoot.emplace(root, sandboxObjectTableName(root)).first;
        return table->second;
    };
    for (const std::string& folder : populatedFolders) {
        // Empty folder paths are skipped before any root lookup. Folders under no root are dropped
        // without affecting the result.
        const std::string root = folder.empty() ? std::string() : sandboxRootAmong(roots, folder);
        if (!root.empty())
            byTable[tableOf(root)].second.push_back(relativePath(root, folder));
    }
    bool written = true;
    for (const PendingRecord& record : records) {
        const std::string root = sandboxRootAmong(roots, record.task.path);
        // A record under no root makes the result false, but the records after it are still
        // grouped and written.
        if (root.empty()) {
            written = false;
            continue;
        }
        byTable[tableOf(root)].first.push_back(recordRow(record.task, record.unpopulated, root));
    }
    for (const auto& [table, writes] : byTable) {
        const auto& [rows, marks] = writes;
        // When a table's batch write succeeds, it needs no fallback.
        if (insertSandboxObjects(table, rows, marks))
            continue;
        // A transaction that could not be written: each row on its own, as single writes go.
        for (const SandboxObject& row : rows)
            written = insertSandboxObject(table, row) && written;
        for (const std::string& mark : marks)
            setSandboxObjectUnpopulated(table, mark, 0);
    }
    return written;
}

bool SyncDataStore::deleteFileRecord(const std::string& path, int dir)
{
    const std::string root = getSandboxRoot(path);
    if (root.empty())
        return false;
    // Only the relative path and dir are filled in; the other fields keep their defaults.
    SandboxObject row;
    row.file_path = relativePath(root, path);
    row.dir = dir;
    return deleteSandboxObject(sandboxObjectTableName(root), row);
}

bool SyncDataStore::updateFileRecord(const SyncTask& task)
{
    const std::string root = getSandboxRoot(task.path);
    if (root.empty())
        return false;
    // The task's old path tells which row is the item's when its id has more than one.
    const std::string oldPath = getSandboxRoot(task.secondPath) == root ? relativePath(root, task.secondPath) : "";
    renameSandboxObject(sandboxObjectTableName(root), task.info.fileId, rowOfTask(task, relativePath(root, task.path)),
                        oldPath);
    return true;
}

bool SyncDataStore::moveFileData(const SyncTask& task)
{
    spdlog::info("moveFileData: source: {}, dest: {}", task.secondPath, task.path);
    // Two paths under no root also count as the same sandbox. updateFileRecord then finds no root
    // and returns false.
    if (isSameSandbox(task.secondPath, task.path))
        return updateFileRecord(task);
    const std::string fromRoot = getSandboxRoot(task.secondPath);
    const std::string toRoot = getSandboxRoot(task.path);
    // A move into or out of the sync roots has no table on one side, so nothing is moved.
    if (fromRoot.empty() || toRoot.empty())
        return false;
    return moveRowsBetweenTables(sandboxObjectTableName(fromRoot), sandboxObjectTableName(toRoot),
                                 relativePath(fromRoot, task.secondPath), relativePath(toRoot, task.path));
}

// Reads the roots on each call; the overload that takes roots lets a caller reuse one listing.
SandboxObject SyncDataStore::getFileRecord(const std::string& path)
{
    return getFileRecord(path, getSandboxRoots());
}

SandboxObject SyncDataStore::getFileRecord(const std::string& path, const std::vector<std::string>& roots)
{
    const std::string root = sandboxRootAmong(roots, path);
    // For a path under no root, a default SandboxObject is returned without any query.
    if (root.empty())
        return SandboxObject();
    return getSandboxObject(sandboxObjectTableName(root), relativePath(root, path));
}

bool SyncDataStore::idHeldElsewhere(std::int64_t id, const std::string& path, std::string& holder)
{
    const std::vector<std::string> roots = getSandboxRoots();
    return heldElsewhere(rowsOfIds({id}, roots), id, path, roots, holder);
}

// Runs one query per root's table. Each row found is keyed by its id together with its root and
// relative path.
SyncDataStore::IdRows SyncDataStore::rowsOfIds(const std::vector<std::int64_t>& ids, const std::vector<std::string>& roots)
{
    IdRows rows;
    for (const std::string& root : roots) {
        for (auto& [id, row] : getSandboxObjectPathsOfIds(sandboxObjectTableName(root), ids))
            rows.emplace(id, std::make_pair(root, std::move(row)));
    }
    return rows;
}

bool SyncDataStore::heldElsewhere(const IdRows& rows, std::int64_t id, const std::string& path,
                                  const std::vector<std::string>& roots, std::string& holder)
{
    holder.clear();
    const std::string ownRoot = sandboxRootAmong(roots, path);
    // For a path under no root, ownRoot is empty and ownRow is the whole path, so any stored row
    // of the id counts as held elsewhere.
    const std::string ownRow = relativePath(ownRoot, path);
    const auto [begin, end] = rows.equal_range(id);
    for (auto it = begin; it != end; ++it) {
        const auto& [root, row] = it->second;
        // Any row of the id at another root or another path counts. With own root "C:\S" and own
        // row "\a.txt", a stored ("C:\S", "\b.txt") gives the holder "C:\S\b.txt".
        if (root != ownRoot || row != ownRow) {
            holder = root + row;
            return true;
        }
    }
    return false;
}

// The root comes from the caller and is not checked against the listed roots.
std::int64_t SyncDataStore::countFileRecords(const std::string& root, const std::string& path)
{
    return countSandboxObjects(sandboxObjectTableName(root), relativePath(root, path));
}

bool SyncDataStore::setUnpopulated(const std::string& path, int value)
{
    const std::string root = getSandboxRoot(path);
    // An empty root short-circuits to false before any table is touched.
    return !root.empty() && setSandboxObjectUnpopulated(sandboxObjectTableName(root), relativePath(root, path), value);
}
