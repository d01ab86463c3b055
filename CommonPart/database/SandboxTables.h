// The two tables of every sync root in the shared database: the key/value table
// "sbConfig_" + digest and the file table "sbObject_" + digest, where digest is the MD5 of the
// root's path text exactly as given.
#pragma once

#include <cstdint>
#include <vector>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "CommonPart/database/SandboxRecords.h"

std::string sandboxConfigTableName(const std::string& root);
std::string sandboxObjectTableName(const std::string& root);

bool createSandboxTables(const std::int64_t& sandboxId, const std::string& root);
bool dropSandboxTables(const std::string& root);
bool dropAllSandboxTables();
bool dropSandboxTablesExcept(std::map<std::int64_t, std::string> keep);
bool sandboxTablesExist(const std::string& root);
bool listSandboxes(std::vector<SandboxInfo>& out);

// What a listing of the roots depends on: the shared database file (a file put at its path is
// another one) and its schema version, which every root's tables made or dropped change, by
// any connection or process. A root's rows are written with its tables and never removed, so
// a listing read after an equal stamp still holds.
struct SandboxListStamp {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t schemaVersion = -1;

    bool operator==(const SandboxListStamp& other) const;
};
// False when the database cannot be read.
bool readSandboxListStamp(SandboxListStamp& stamp);

std::int64_t getLatestUsn(const std::string& root);
// False (and logged) when the number could not be stored.
bool setLatestUsn(const std::string& root, std::int64_t number);

// Rows of a file table (named by sandboxObjectTableName).
bool insertSandboxObject(const std::string& table, const SandboxObject& object);
// The rows in one transaction on one connection: all of them or none (logged). A row of a
// positive id replaces the rows of that id at other paths. The folder rows named by `populated`
// (relative paths) are marked populated in the same transaction, after the rows are written, as
// setSandboxObjectUnpopulated(table, path, 0) marks them.
bool insertSandboxObjects(const std::string& table, const std::vector<SandboxObject>& objects,
                          const std::vector<std::string>& populated = {});
bool deleteSandboxObject(const std::string& table, const SandboxObject& object);
// One transaction: the row of `id` takes the new path and mtime, a folder's rows below it follow,
// and rows left under the new path by an earlier item are replaced. Of several rows of `id`, the
// one at `oldPath` (the relative path the item had) is renamed and the others go; without one
// there, any. False when there is no row of `id` or the rename could not be written (logged).
bool renameSandboxObject(const std::string& table, const std::int64_t& id, const SandboxObject& object,
                         const std::string& oldPath = {});
bool moveSandboxObjects(const std::string& fromTable, const std::string& toTable, const std::string& path);
SandboxObject getSandboxObject(const std::string& table, const std::string& path);
// The paths of the rows that hold `id`; none when the table could not be read.
std::vector<std::string> getSandboxObjectPathsOfId(const std::string& table, std::int64_t id);
// The rows that hold any of the ids, as (id, path), in the order the table gives them; none
// when the table could not be read.
std::vector<std::pair<std::int64_t, std::string>> getSandboxObjectPathsOfIds(const std::string& table,
                                                                             const std::vector<std::int64_t>& ids);
// The number of rows at the relative path and below it ("" counts the whole table); -1 when the
// table could not be read.
std::int64_t countSandboxObjects(const std::string& table, const std::string& path);
bool setSandboxObjectUnpopulated(const std::string& table, const std::string& path, const int& flag);
