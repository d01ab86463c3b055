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

// Whether the service still holds the moved item at its old path: the item's row stands there
// still. A row that left it tells a move answered already (settled after a refusal that turned
// out to be the move done before, say), however long its task lingers in a list.
bool stillAtOldPath(const SyncTask& move)
{
    return !SyncDataStore::getInstance()->getFileRecord(move.secondPath).file_path.empty();
}

// The first unsent rename or move that `picked` picks out. One being sent counts whatever its
// row says: the service may stand between its requests. Of the others the lists are read first,
// the rows after, with no list's lock held. A rename the handler sent without knowing the old
// name names no place to map.
std::optional<SyncTask> findMove(const std::function<bool(const SyncTask&)>& picked)
{
    const auto known = [&picked](const SyncTask& move) {
        return !move.path.empty() && !move.secondPath.empty() && picked(move);
    };
    if (std::vector<SyncTask> sending = RetryScheduler::movesBeingSentWhere(known); !sending.empty())
        return sending.front();
    std::vector<SyncTask> moves = RetryScheduler::movesWhere(known);
    for (SyncTask& queued : SyncTaskQueue::movesWhere(known))
        moves.push_back(std::move(queued));
    for (const SyncTask& move : moves)
        if (stillAtOldPath(move))
            return move;
    return std::nullopt;
}

} // namespace

std::optional<SyncTask> UnsentMoves::awayFrom(const std::string& path)
{
    return findMove([&path](const SyncTask& move) { return isSubPathOf(move.secondPath, path); });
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
