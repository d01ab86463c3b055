/*
 * Keeps the sync root registrations in one JSON file under the machine folder. Every change takes
 * an exclusive file lock and reads, modifies and rewrites the whole list, so concurrent processes
 * cannot lose each other's changes. Reads go through a per-process cache that is parsed again only
 * when the file's presence, inode, size or modification time changes. syncRootOf picks the longest
 * stored root that contains a path, and storeSyncRoot refuses nested roots.
 */
#include "platform/cloudfiles/SyncRoots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

constexpr const char* kStoreName = "cloudfiles/registrations.json";

// Serialises read-modify-write of the store between processes.
class StoreLock {
public:
    StoreLock()
    {
        // The folder is created owner-only and the lock file is mode 0600. If the open fails, fd_
        // stays at -1 and no lock is taken.
        makeLinuxFolders(machineFile("cloudfiles"), 0700);
        fd_ = ::open(machineFile("cloudfiles/registrations.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~StoreLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so the descriptor, and with it the lock, is closed exactly once.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

SyncRootRecord recordFromJson(const nlohmann::json& item)
{
    SyncRootRecord record;
    record.windowsPath = utf8ToUtf16(item.value("path", std::string()));
    record.linuxPath = item.value("linuxPath", std::string());
    record.providerName = item.value("providerName", std::string());
    record.providerVersion = item.value("providerVersion", std::string());
    record.providerId = item.value("providerId", std::string());
    // Missing fields take defaults: 0 for the policies and the inode, "" for the texts.
    record.hydrationPolicy = item.value("hydrationPolicy", 0);
    record.populationPolicy = item.value("populationPolicy", 0);
    record.inSyncPolicy = item.value("inSyncPolicy", 0u);
    record.rootInode = item.value("rootInode", std::uint64_t{0});
    return record;
}

std::vector<SyncRootRecord> parseRecords()
{
    std::vector<SyncRootRecord> records;
    const nlohmann::json document = readMachineJson(kStoreName);
    // A missing file, or a document without a "roots" array, reads as no roots; entries that are
    // not objects are skipped.
    if (!document.contains("roots") || !document["roots"].is_array())
        return records;
    for (const auto& item : document["roots"]) {
        if (item.is_object())
            records.push_back(recordFromJson(item));
    }
    return records;
}

// The store as last read, and the file it was read from: every placeholder call looks its root
// up, so the store is parsed again only when the file was replaced or changed.
struct CachedRecords {
    std::string file;
    bool present = false;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    std::vector<SyncRootRecord> records;
};

// One cache is shared by every thread of the process and guarded by this mutex.
std::mutex cacheMutex;
CachedRecords cache;

std::vector<SyncRootRecord> readRecords()
{
    const std::string file = machineFile(kStoreName);
    struct stat st {};
    // The stat runs before the lock is taken; a missing file is a cached state too, so a store
    // that does not exist is not parsed on every call.
    const bool present = ::stat(file.c_str(), &st) == 0;
    std::lock_guard<std::mutex> lock(cacheMutex);
    // For a present file to count as unchanged, the inode, the size and the modification time down
    // to nanoseconds must all match. A file replaced by rename gets a new inode and is parsed
    // again.
    const bool fresh = cache.file == file && cache.present == present &&
                       (!present || (cache.inode == st.st_ino && cache.size == st.st_size &&
                                     cache.modified.tv_sec == st.st_mtim.tv_sec &&
                                     cache.modified.tv_nsec == st.st_mtim.tv_nsec));
    if (!fresh) {
        cache.file = file;
        cache.present = present;
        cache.inode = present ? st.st_ino : 0;
        cache.size = present ? st.st_size : 0;
        cache.modified = present ? st.st_mtim : timespec{};
        cache.records = parseRecords();
    }
    // A copy is returned, so callers may modify it without touching the cache.
    return cache.records;
}

bool writeRecords(const std::vector<SyncRootRecord>& records)
{
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& record : records)
        roots.push_back(recordToJson(record));
    return writeMachineJson(kStoreName, nlohmann::json{{"roots", roots}});
}

} // namespace

nlohmann::json recordToJson(const SyncRootRecord& record)
{
    return nlohmann::json{{"path", utf16ToUtf8(record.windowsPath)},
                          {"linuxPath", record.linuxPath},
                          {"providerName", record.providerName},
                          {"providerVersion", record.providerVersion},
                          {"providerId", record.providerId},
                          {"hydrationPolicy", record.hydrationPolicy},
                          {"populationPolicy", record.populationPolicy},
                          {"inSyncPolicy", record.inSyncPolicy},
                          {"rootInode", record.rootInode}};
}

bool pathWithin(const std::string& linuxPath, const std::string& folder)
{
    if (folder.empty() || linuxPath.compare(0, folder.size(), folder) != 0)
        return false;
    // Matching works on whole path components. "/a/b" lies within "/a" and within itself but not
    // within "/a/bc", since the character after the prefix must be '/'. The folder "/" contains
    // every absolute path, and an empty folder contains nothing.
    return linuxPath.size() == folder.size() || linuxPath[folder.size()] == '/' || folder == "/";
}

HRESULT storeSyncRoot(const SyncRootRecord& record, bool update)
{
    // The lock is held across the read and the write, so no other process's change can slip in
    // between them.
    StoreLock lock;
    std::vector<SyncRootRecord> records = readRecords();
    bool replaced = false;
    for (auto& existing : records) {
        // Sync roots do not nest: no root inside another, nor around one.
        if (existing.linuxPath != record.linuxPath &&
            (pathWithin(record.linuxPath, existing.linuxPath) || pathWithin(existing.linuxPath, record.linuxPath)))
            return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
        if (existing.linuxPath != record.linuxPath)
            continue;
        if (!update)
            return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
        // An update replaces the whole record in place, keeping its position in the list.
        existing = record;
        replaced = true;
    }
    // A new root is appended at the end.
    if (!replaced)
        records.push_back(record);
    return writeRecords(records) ? S_OK : HRESULT_FROM_WIN32(ERROR_CANTWRITE);
}

HRESULT removeSyncRoot(const std::string& linuxPath)
{
    StoreLock lock;
    std::vector<SyncRootRecord> records = readRecords();
    const auto before = records.size();
    for (auto it = records.begin(); it != records.end();) {
        // erase returns the next iterator, so every record with this path is removed, duplicates
        // included.
        it = it->linuxPath == linuxPath ? records.erase(it) : it + 1;
    }
    // When nothing matched, the store is not rewritten.
    if (records.size() == before)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    return writeRecords(records) ? S_OK : HRESULT_FROM_WIN32(ERROR_CANTWRITE);
}

std::vector<SyncRootRecord> syncRoots()
{
    // No lock is taken; the result is the cached list.
    return readRecords();
}

bool syncRootOf(const std::string& linuxPath, SyncRootRecord& record)
{
    bool found = false;
    for (const auto& candidate : readRecords()) {
        // The longest containing root wins, and on a tie the earlier record stays. For example,
        // "/r/x/f" with "/r" registered yields "/r".
        if (pathWithin(linuxPath, candidate.linuxPath) &&
            (!found || candidate.linuxPath.size() > record.linuxPath.size())) {
            record = candidate;
            found = true;
        }
    }
    return found;
}

} // namespace standin
