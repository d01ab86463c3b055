/*
 * Keeps, by path, the replies of uploads whose follow-up writes failed, in one process-wide map
 * guarded by one mutex. keep stores or replaces a reply and hands the task to RetryScheduler. find
 * returns a copy of a kept reply, done erases it, and holds tests whether one is there. Every call
 * locks the same mutex, so threads share one consistent map.
 */
#include "Corvane/src/syncfile/UploadsToFinish.h"

#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "Corvane/src/tasks/RetryScheduler.h"

namespace qm {
namespace {

struct KeptReplies {
    std::mutex mutex;
    std::map<std::string, UploadReply> byPath;
};

KeptReplies& keptReplies()
{
    // The map is allocated on first use and never deleted, so it is not destroyed while other
    // statics still call in during shutdown.
    static KeptReplies* const kept = new KeptReplies();
    return *kept;
}

} // namespace

void UploadsToFinish::keep(const SyncTask& task, const UploadReply& reply)
{
    KeptReplies& kept = keptReplies();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        // insert_or_assign replaces any reply kept before. `added` is true only when the path held
        // none, so the error line appears once per path until done erases the entry.
        const auto [entry, added] = kept.byPath.insert_or_assign(task.path, reply);
        first = added;
    }
    // The log line is written after the lock is released, so the mutex is held only for the map
    // change.
    if (first)
        spdlog::error("The service took the upload, but its row or placeholder mark could not be written; both are "
                      "written again once writing works: {}",
                      task.path);
    // Every call schedules the task, not just the first one for a path.
    RetryScheduler::schedule(task);
}

std::optional<UploadReply> UploadsToFinish::find(const std::string& path)
{
    KeptReplies& kept = keptReplies();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const auto found = kept.byPath.find(path);
    if (found == kept.byPath.end())
        return std::nullopt;
    return found->second;
}

bool UploadsToFinish::done(const std::string& path)
{
    KeptReplies& kept = keptReplies();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.byPath.erase(path) != 0;
}

bool UploadsToFinish::holds(const std::string& path)
{
    KeptReplies& kept = keptReplies();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.byPath.count(path) != 0;
}

} // namespace qm
