// The cloud tree of each user: folders and files with 64-bit ids, etags (content digests),
// sizes, create and update times and their contents, addressed by server paths ("/S/a/b.txt").
// Sync folders are folders of the top level marked as such.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/localcloud/cloud/CloudStore.h"

namespace qm::localcloud {

struct CloudItem {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    std::string name;
    int type = 0; // 1 folder, 0 file
    std::int64_t size = 0;
    std::string etag;
    std::string createAt;
    std::string updateAt;
    bool syncFolder = false;
    bool isLock = false;
};

// A page of items and the number of items of the whole selection.
struct ItemPage {
    std::vector<CloudItem> items;
    std::int64_t total = 0;
};

class CloudTree {
public:
    explicit CloudTree(CloudStore& store) : store_(store) {}

    // Adds a file (with its content) or a folder, and any missing parent folders. Fails when
    // the path is malformed or names an existing item.
    std::optional<CloudItem> add(const std::string& user, const std::string& path, int type,
                                 const std::string& content = {});
    // The same below a folder known by id (0 for the top level), for callers that make many.
    std::optional<CloudItem> addChild(const std::string& user, std::int64_t parentId, const std::string& name,
                                      int type, const std::string& content = {});
    // Replaces a file's content (new size, etag and update time).
    std::optional<CloudItem> change(const std::string& user, const std::string& path, const std::string& content);
    std::optional<CloudItem> rename(const std::string& user, const std::string& path, const std::string& newName);
    // Moves an item into the folder at folderPath ("/" for the top level).
    std::optional<CloudItem> move(const std::string& user, const std::string& path, const std::string& folderPath);
    // Removes an item and everything below it.
    std::optional<CloudItem> remove(const std::string& user, const std::string& path);

    std::optional<CloudItem> find(const std::string& user, const std::string& path);
    std::optional<CloudItem> byId(const std::string& user, std::int64_t id);
    std::optional<std::string> content(const std::string& user, std::int64_t id);
    // "/S/a/b" of an item.
    std::string pathOf(const std::string& user, const CloudItem& item);

    // Marks a folder of the top level as a sync folder (or not), and its lock.
    bool setSyncFolder(const std::string& user, std::int64_t id, bool syncFolder, bool isLock = false);
    // The sync folders, oldest first, optionally only those whose name contains `search`.
    ItemPage syncFolders(const std::string& user, const std::string& search, std::int64_t page,
                         std::int64_t pageSize);

    // The items inside the sync folders (the sync folders too) whose name contains `search`,
    // oldest first.
    ItemPage searchSynced(const std::string& user, const std::string& search, std::int64_t page,
                          std::int64_t pageSize);

    // The items directly in a folder known by id (0 for the top level), oldest first, `limit`
    // of them from `offset`, and their number.
    ItemPage children(const std::string& user, std::int64_t folderId, std::int64_t offset, std::int64_t limit);

private:
    std::optional<CloudItem> findLocked(const std::string& user, const std::string& path);
    std::optional<CloudItem> childLocked(const std::string& user, std::int64_t parentId, const std::string& name);
    std::optional<std::int64_t> folderIdLocked(const std::string& user, const std::string& path, bool create);
    std::optional<CloudItem> insertLocked(const std::string& user, std::int64_t parentId, const std::string& name,
                                          int type, const std::string& content);
    std::int64_t nextIdLocked();

    CloudStore& store_;
};

// The components of a server path; empty when the path is malformed (not starting with '/',
// an empty, "." or ".." component, a backslash, a colon or a NUL).
std::vector<std::string> splitServerPath(const std::string& path);
std::string contentTag(const std::string& content);

} // namespace qm::localcloud
