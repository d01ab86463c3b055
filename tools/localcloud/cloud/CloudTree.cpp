/*
 * Stores each user's tree as rows of items linked by parent_id, where 0 stands for the top level.
 * Server paths are resolved one component at a time through childLocked. Every public method that
 * changes the tree, and find, holds the store's mutex for its whole run and works through the
 * helpers ending in Locked, which expect that lock to be held. byId, content, pathOf and the
 * paging queries take no lock, so insertLocked can call byId without locking the non-recursive
 * mutex a second time. Ids come from nextIdLocked and, through the last_id row, are never handed
 * out twice.
 */
#include "tools/localcloud/cloud/CloudTree.h"

#include <algorithm>
#include <mutex>

#include "tools/localcloud/cloud/Md5Hex.h"

namespace qm::localcloud {
namespace {

// Ids start above 32 bits, so a client that cuts them short is caught.
constexpr std::int64_t kFirstId = (std::int64_t{1} << 32) + 1001;

// This is the column order that itemFromRow reads by index. Every SELECT here that returns whole
// items uses it.
constexpr const char* kItemColumns =
    "id, parent_id, name, type, size, etag, create_at, update_at, sync_folder, is_lock";

CloudItem itemFromRow(const db::SqlRow& row)
{
    CloudItem item;
    item.id = row.at(0).integer;
    item.parentId = row.at(1).integer;
    item.name = row.at(2).text;
    item.type = static_cast<int>(row.at(3).integer);
    item.size = row.at(4).integer;
    item.etag = row.at(5).text;
    item.createAt = row.at(6).text;
    item.updateAt = row.at(7).text;
    item.syncFolder = row.at(8).integer != 0;
    item.isLock = row.at(9).integer != 0;
    return item;
}

bool validName(const std::string& name)
{
    // The NUL is given with an explicit length of 4, because a string built from the plain literal
    // would end before it. A name containing any of the four characters is refused.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

} // namespace

std::vector<std::string> splitServerPath(const std::string& path)
{
    // "/a/b" gives {"a", "b"}. "/" yields one empty part and so {}, which is why folderIdLocked
    // handles "/" on its own. "/a/" and "/a//b" fail on their empty part.
    if (path.empty() || path[0] != '/')
        return {};
    std::vector<std::string> parts;
    size_t start = 1;
    // start can equal size after a trailing slash, so the empty last part is checked rather than
    // skipped.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!validName(part))
            return {};
        parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

std::string contentTag(const std::string& content)
{
    return md5Hex(content);
}

std::optional<CloudItem> CloudTree::childLocked(const std::string& user, std::int64_t parentId, const std::string& name)
{
    db::SqlRows rows;
    std::string sql = std::string("SELECT ") + kItemColumns + " FROM items WHERE user_id = ? AND parent_id = ? AND name = ?";
    if (!store_.query(sql, {user, parentId, name}, rows) || rows.empty())
        return std::nullopt;
    return itemFromRow(rows[0]);
}

std::optional<CloudItem> CloudTree::findLocked(const std::string& user, const std::string& path)
{
    // A malformed path gives no parts, so item stays empty and nothing is found. "/" is likewise
    // never found as an item.
    std::vector<std::string> parts = splitServerPath(path);
    std::optional<CloudItem> item;
    std::int64_t parentId = 0;
    for (const std::string& part : parts) {
        item = childLocked(user, parentId, part);
        if (!item)
            return std::nullopt;
        parentId = item->id;
    }
    return item;
}

std::optional<std::int64_t> CloudTree::folderIdLocked(const std::string& user, const std::string& path, bool create)
{
    if (path == "/")
        return 0;
    std::vector<std::string> parts = splitServerPath(path);
    if (parts.empty())
        return std::nullopt;
    std::int64_t parentId = 0;
    for (const std::string& part : parts) {
        std::optional<CloudItem> item = childLocked(user, parentId, part);
        // With create, missing folders are inserted as they are met. A component that exists as a
        // file fails whether or not create is set.
        if (!item && create)
            item = insertLocked(user, parentId, part, 1, {});
        if (!item || item->type != 1)
            return std::nullopt;
        parentId = item->id;
    }
    return parentId;
}

namespace {

// The highest id given so far: the items' and the one kept before the last removal.
constexpr const char* kHighestId = "MAX(COALESCE((SELECT MAX(id) FROM items), 0), COALESCE((SELECT id FROM last_id), 0))";

} // namespace

std::int64_t CloudTree::nextIdLocked()
{
    // On an empty store the query gives 0 + 1 = 1, so the first id is kFirstId, which is
    // 4294968297. After that, each id is one above the highest id in items or last_id.
    return std::max(kFirstId, store_.number(std::string("SELECT ") + kHighestId + " + 1", {}));
}

std::optional<CloudItem> CloudTree::insertLocked(const std::string& user, std::int64_t parentId,
                                                 const std::string& name, int type, const std::string& content)
{
    const std::int64_t id = nextIdLocked();
    const std::string now = nowText();
    // Folders get size 0 and an empty etag. A file's size is the byte length of its content.
    const std::int64_t size = type == 1 ? 0 : static_cast<std::int64_t>(content.size());
    const std::string etag = type == 1 ? std::string() : contentTag(content);
    if (!store_.exec("INSERT INTO items(id, user_id, parent_id, name, type, size, etag, create_at, update_at, content)"
                     " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {id, user, parentId, name, std::int64_t{type}, size, etag, now, now, content}))
        return std::nullopt;
    // The item is read back so the caller gets the stored times and column defaults.
    return byId(user, id);
}

std::optional<CloudItem> CloudTree::add(const std::string& user, const std::string& path, int type,
                                        const std::string& content)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    std::vector<std::string> parts = splitServerPath(path);
    if (parts.empty() || findLocked(user, path))
        return std::nullopt;
    // For "/a/b.txt" the parent is "/a". For "/b.txt" rfind returns 0, which leaves "", and that
    // becomes "/".
    const std::string parentPath = path.substr(0, path.rfind('/'));
    std::optional<std::int64_t> parentId = folderIdLocked(user, parentPath.empty() ? "/" : parentPath, true);
    if (!parentId)
        return std::nullopt;
    return insertLocked(user, *parentId, parts.back(), type, content);
}

std::optional<CloudItem> CloudTree::addChild(const std::string& user, std::int64_t parentId, const std::string& name,
                                             int type, const std::string& content)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    // Only the name and a clash with an existing child are checked. parentId is expected to be an
    // existing folder.
    if (!validName(name) || childLocked(user, parentId, name))
        return std::nullopt;
    return insertLocked(user, parentId, name, type, content);
}

std::optional<CloudItem> CloudTree::change(const std::string& user, const std::string& path, const std::string& content)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    std::optional<CloudItem> item = findLocked(user, path);
    // Only files (type 0) can change. A folder or a missing path fails.
    if (!item || item->type != 0)
        return std::nullopt;
    if (!store_.exec("UPDATE items SET content = ?, size = ?, etag = ?, update_at = ? WHERE id = ?",
                     {content, static_cast<std::int64_t>(content.size()), contentTag(content), nowText(), item->id}))
        return std::nullopt;
    return byId(user, item->id);
}

std::optional<CloudItem> CloudTree::rename(const std::string& user, const std::string& path, const std::string& newName)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    std::optional<CloudItem> item = findLocked(user, path);
    // Any existing item with the new name in the same folder makes the rename fail, so renaming an
    // item to its current name fails too.
    if (!item || !validName(newName) || childLocked(user, item->parentId, newName))
        return std::nullopt;
    if (!store_.exec("UPDATE items SET name = ?, update_at = ? WHERE id = ?", {newName, nowText(), item->id}))
        return std::nullopt;
    return byId(user, item->id);
}

std::optional<CloudItem> CloudTree::move(const std::string& user, const std::string& path, const std::string& folderPath)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    std::optional<CloudItem> item = findLocked(user, path);
    std::optional<std::int64_t> folderId = folderIdLocked(user, folderPath, false);
    // Moving into the folder that already holds the item fails, because childLocked finds the item
    // itself. The check that follows compares path texts, so moving "/S/a" into "/S/a/b" is
    // refused while moving it into "/S/ab" is allowed, since the prefix carries a trailing slash.
    if (!item || !folderId || childLocked(user, *folderId, item->name))
        return std::nullopt;
    // A folder cannot go below itself.
    if (folderPath == path || folderPath.rfind(path + "/", 0) == 0)
        return std::nullopt;
    if (!store_.exec("UPDATE items SET parent_id = ?, update_at = ? WHERE id = ?", {*folderId, nowText(), item->id}))
        return std::nullopt;
    return byId(user, item->id);
}

std::optional<CloudItem> CloudTree::remove(const std::string& user, const std::string& path)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    std::optional<CloudItem> item = findLocked(user, path);
    if (!item)
        return std::nullopt;
    // A removed item's id is never given again (a client may still hold it).
    bool removed = store_.exec(std::string("INSERT OR REPLACE INTO last_id(only, id) VALUES(0, ") + kHighestId + ")", {})
        && store_.exec("WITH RECURSIVE below(id) AS (SELECT ? UNION ALL SELECT items.id FROM items"
                       " JOIN below ON items.parent_id = below.id WHERE items.user_id = ?)"
                       " DELETE FROM items WHERE id IN below",
                       {item->id, user});
    // Returns the item as it was before removal. last_id was written before the DELETE, while the
    // removed rows still counted toward the highest id. The recursive query then gathered the item
    // and everything below it for this user.
    return removed ? item : std::nullopt;
}

std::optional<CloudItem> CloudTree::find(const std::string& user, const std::string& path)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    return findLocked(user, path);
}

std::optional<CloudItem> CloudTree::byId(const std::string& user, std::int64_t id)
{
    db::SqlRows rows;
    std::string sql = std::string("SELECT ") + kItemColumns + " FROM items WHERE user_id = ? AND id = ?";
    if (!store_.query(sql, {user, id}, rows) || rows.empty())
        return std::nullopt;
    return itemFromRow(rows[0]);
}

std::optional<std::string> CloudTree::content(const std::string& user, std::int64_t id)
{
    db::SqlRows rows;
    // type = 0 keeps folders out, so a folder id gives nullopt just like a missing id.
    if (!store_.query("SELECT content FROM items WHERE user_id = ? AND id = ? AND type = 0", {user, id}, rows)
        || rows.empty())
        return std::nullopt;
    return rows[0].at(0).text;
}

std::string CloudTree::pathOf(const std::string& user, const CloudItem& item)
{
    std::string path = "/" + item.name;
    std::int64_t parentId = item.parentId;
    // Walks up through byId until it reaches the top level. A missing parent ends the walk early
    // and leaves a shorter path, and after 4096 parents the walk stops in any case.
    for (int depth = 0; parentId != 0 && depth < 4096; ++depth) {
        std::optional<CloudItem> parent = byId(user, parentId);
        if (!parent)
            break;
        path = "/" + parent->name + path;
        parentId = parent->parentId;
    }
    return path;
}

bool CloudTree::setSyncFolder(const std::string& user, std::int64_t id, bool syncFolder, bool isLock)
{
    std::lock_guard<std::mutex> lock(store_.mutex());
    // parent_id = 0 and type = 1 limit the update to the user's top-level folders. An UPDATE that
    // matches nothing still succeeds, so the sqlite3_changes == 1 check turns "no such folder"
    // into false.
    return store_.exec("UPDATE items SET sync_folder = ?, is_lock = ? WHERE user_id = ? AND id = ? AND parent_id = 0"
                       " AND type = 1",
                       {std::int64_t{syncFolder}, std::int64_t{isLock}, user, id})
        && sqlite3_changes(store_.db()) == 1;
}

ItemPage CloudTree::syncFolders(const std::string& user, const std::string& search, std::int64_t page,
                                std::int64_t pageSize)
{
    // SQLite's instr returns 1 for an empty search, so an empty search matches every sync folder.
    // The same where clause feeds both the count and the page query.
    const std::string where = " FROM items WHERE user_id = ? AND sync_folder = 1 AND instr(name, ?) > 0";
    ItemPage result;
    result.total = store_.number("SELECT COUNT(*)" + where, {user, search});
    db::SqlRows rows;
    std::string sql = std::string("SELECT ") + kItemColumns + where + " ORDER BY id LIMIT ? OFFSET ?";
    // Pages count from 1, so page 2 of size 10 starts at OFFSET 10. A failed page query leaves
    // items empty while total is still set.
    if (store_.query(sql, {user, search, pageSize, (page - 1) * pageSize}, rows)) {
        for (const db::SqlRow& row : rows)
            result.items.push_back(itemFromRow(row));
    }
    return result;
}

ItemPage CloudTree::searchSynced(const std::string& user, const std::string& search, std::int64_t page,
                                 std::int64_t pageSize)
{
    // The recursion starts at the user's top-level sync folders and adds each folder's children in
    // turn. It therefore reaches everything below them, and includes the sync folders themselves.
    const std::string synced =
        "WITH RECURSIVE synced(id) AS (SELECT id FROM items WHERE user_id = ?1 AND parent_id = 0 AND sync_folder = 1"
        " UNION ALL SELECT items.id FROM items JOIN synced ON items.parent_id = synced.id WHERE items.user_id = ?1) ";
    // Numbered parameters let ?1 serve every user_id test. The bound values fill ?1 to ?4 in
    // order, and the count query binds only the first two.
    const std::string where = " FROM items WHERE user_id = ?1 AND id IN (SELECT id FROM synced) AND instr(name, ?2) > 0";
    ItemPage result;
    result.total = store_.number(synced + "SELECT COUNT(*)" + where, {user, search});
    db::SqlRows rows;
    std::string sql = synced + "SELECT " + kItemColumns + where + " ORDER BY id LIMIT ?3 OFFSET ?4";
    if (store_.query(sql, {user, search, pageSize, (page - 1) * pageSize}, rows)) {
        for (const db::SqlRow& row : rows)
            result.items.push_back(itemFromRow(row));
    }
    return result;
}

ItemPage CloudTree::children(const std::string& user, std::int64_t folderId, std::int64_t offset, std::int64_t limit)
{
    const std::string where = " FROM items WHERE user_id = ? AND parent_id = ?";
    ItemPage result;
    // Unlike the paging queries, this one uses offset and limit as given. total counts all of the
    // folder's direct children.
    result.total = store_.number("SELECT COUNT(*)" + where, {user, folderId});
    db::SqlRows rows;
    std::string sql = std::string("SELECT ") + kItemColumns + where + " ORDER BY id LIMIT ? OFFSET ?";
    if (store_.query(sql, {user, folderId, limit, offset}, rows)) {
        for (const db::SqlRow& row : rows)
            result.items.push_back(itemFromRow(row));
    }
    return result;
}

} // namespace qm::localcloud
