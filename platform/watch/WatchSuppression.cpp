#include "platform/watch/WatchSuppression.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include <sys/stat.h>

#include "platform/watch/WatchApi.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

struct Suppression {
    DWORD kinds = 0;
    Clock::time_point until;
    bool settled = false;  // the item's look after the stand-in's change is known
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    timespec writeTime{};
};

struct Expiry {
    Clock::time_point until;
    std::string path;
};

// Entries by path, and the order in which they run out: each entry has one place in the queue,
// so pruning costs the same on every call, whatever the table holds.
struct SuppressionTable {
    std::mutex mutex;
    std::unordered_map<std::string, Suppression> entries;
    std::deque<Expiry> expiries;
};

SuppressionTable& suppressionTable()
{
    static SuppressionTable* table = new SuppressionTable(); // lives until the process ends
    return *table;
}

// Drops entries that ran out from the head of the queue; an entry extended since it was queued
// goes back to the end with its new time.
void prune(SuppressionTable& table, Clock::time_point now)
{
    for (int step = 0; step < 4 && !table.expiries.empty() && table.expiries.front().until <= now; ++step) {
        Expiry head = std::move(table.expiries.front());
        table.expiries.pop_front();
        const auto it = table.entries.find(head.path);
        if (it == table.entries.end())
            continue;
        if (it->second.until <= now)
            table.entries.erase(it);
        else
            table.expiries.push_back({it->second.until, std::move(head.path)});
    }
}

bool itemExists(const std::string& linuxPath)
{
    struct stat st {};
    return ::lstat(linuxPath.c_str(), &st) == 0;
}

bool looksAsSettled(const std::string& linuxPath, const Suppression& entry)
{
    struct stat st {};
    return ::lstat(linuxPath.c_str(), &st) == 0 && st.st_ino == entry.inode &&
           static_cast<std::uint64_t>(st.st_size) == entry.size && st.st_mtim.tv_sec == entry.writeTime.tv_sec &&
           st.st_mtim.tv_nsec == entry.writeTime.tv_nsec;
}

} // namespace

void suppressWatchEvents(const std::string& linuxPath, DWORD kinds, std::chrono::milliseconds duration)
{
    auto& table = suppressionTable();
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(table.mutex);
    prune(table, now);
    auto [it, added] = table.entries.try_emplace(linuxPath);
    auto& entry = it->second;
    if (!added && entry.until <= now)
        entry = Suppression{};  // ran out but not pruned yet: starts afresh
    entry.kinds |= kinds;
    entry.settled = false;
    if (entry.until < now + duration)
        entry.until = now + duration;
    if (added)
        table.expiries.push_back({entry.until, linuxPath});
}

void settleWatchSuppression(const std::string& linuxPath, std::uint64_t inode, std::uint64_t size,
                            const timespec& writeTime)
{
    auto& table = suppressionTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.entries.find(linuxPath);
    if (it == table.entries.end())
        return;
    it->second.settled = true;
    it->second.inode = inode;
    it->second.size = size;
    it->second.writeTime = writeTime;
}

bool isWatchEventSuppressed(const std::string& linuxPath, DWORD kind)
{
    auto& table = suppressionTable();
    Suppression entry;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto it = table.entries.find(linuxPath);
        if (it == table.entries.end())
            return false;
        entry = it->second;
    }
    if (entry.until <= Clock::now() || (entry.kinds & kind) == 0)
        return false;
    if (kind & FILE_NOTIFY_CHANGE_FILE_NAME)
        return !itemExists(linuxPath);
    return !entry.settled || looksAsSettled(linuxPath, entry);
}

} // namespace standin
