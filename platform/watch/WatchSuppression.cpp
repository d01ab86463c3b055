#include "platform/watch/WatchSuppression.h"

#include <mutex>
#include <unordered_map>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

struct Suppression {
    DWORD kinds = 0;
    Clock::time_point until;
};

struct SuppressionTable {
    std::mutex mutex;
    std::unordered_map<std::string, Suppression> entries;
};

SuppressionTable& suppressionTable()
{
    static SuppressionTable* table = new SuppressionTable(); // lives until the process ends
    return *table;
}

// Drops entries that ran out, so the table stays small.
void prune(SuppressionTable& table, Clock::time_point now)
{
    for (auto it = table.entries.begin(); it != table.entries.end();) {
        if (it->second.until <= now)
            it = table.entries.erase(it);
        else
            ++it;
    }
}

} // namespace

void suppressWatchEvents(const std::string& linuxPath, DWORD kinds, std::chrono::milliseconds duration)
{
    auto& table = suppressionTable();
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(table.mutex);
    prune(table, now);
    auto& entry = table.entries[linuxPath];
    entry.kinds |= kinds;
    if (entry.until < now + duration)
        entry.until = now + duration;
}

bool isWatchEventSuppressed(const std::string& linuxPath, DWORD kind)
{
    auto& table = suppressionTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.find(linuxPath);
    if (it == table.entries.end())
        return false;
    return it->second.until > Clock::now() && (it->second.kinds & kind) != 0;
}

} // namespace standin
