#include "Corvane/src/tasks/UnsentMoves.h"

#include <functional>
#include <vector>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/PathAfterMove.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// A rename the handler sent without knowing the old name names no place to map.
std::optional<SyncTask> findMove(const std::function<bool(const SyncTask&)>& picked)
{
    const auto known = [&picked](const SyncTask& move) {
        return !move.path.empty() && !move.secondPath.empty() && picked(move);
    };
    if (std::optional<SyncTask> waiting = RetryScheduler::findMove(known))
        return waiting;
    return SyncTaskQueue::findMove(known);
}

} // namespace

std::optional<SyncTask> UnsentMoves::awayFrom(const std::string& path)
{
    const std::optional<SyncTask> move =
        findMove([&path](const SyncTask& move) { return isSubPathOf(move.secondPath, path); });
    // Its row left the old path: the service answered it (while the plan it was sent in still
    // runs), and holds nothing of it there any more.
    if (move && SyncDataStore::getInstance()->getFileRecord(move->secondPath).file_path.empty())
        return std::nullopt;
    return move;
}

std::optional<SyncTask> UnsentMoves::onto(const std::string& path)
{
    return findMove([&path](const SyncTask& move) { return isSubPathOf(move.path, path); });
}

bool UnsentMoves::outOf(const std::string& folder)
{
    return findMove([&folder](const SyncTask& move) { return isSubPathOf(folder, move.secondPath); }).has_value();
}

std::optional<SyncTask> UnsentMoves::takeOnto(const std::string& path)
{
    const auto onPath = [&path](const SyncTask& move) { return move.path == path; };
    std::vector<SyncTask> taken = RetryScheduler::takeMoves(onPath);
    for (SyncTask& queued : SyncTaskQueue::takeMoves(onPath))
        taken.push_back(std::move(queued));
    if (taken.empty())
        return std::nullopt;
    // The earliest old path is where the service holds the item.
    return taken.front();
}

std::string UnsentMoves::servicePathOf(const std::string& path)
{
    const std::optional<SyncTask> move = onto(path);
    if (!move)
        return path;
    const std::string before = pathAfterMove(path, move->path, move->secondPath);
    return before.empty() ? path : before;
}

} // namespace qm
