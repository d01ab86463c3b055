#include "Corvane/src/syncfile/RenamePlan.h"

#include <algorithm>
#include <map>
#include <set>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/ServiceChanges.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SentChanges.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

// The first pending step whose target no other pending step's item still holds.
std::vector<RenameStep>::iterator firstFree(std::vector<RenameStep>& pending,
                                            const std::map<std::string, int>& heldNames)
{
    return std::find_if(pending.begin(), pending.end(), [&](const RenameStep& step) {
        const auto held = heldNames.find(normalPath(step.to));
        return held == heldNames.end() || held->second == 0;
    });
}

// The step for the item at `path`, from where its row stands (unknown without a row: a rename
// within its folder); false for an item without a cloud id or one whose row stands where it does.
bool stepOf(const std::string& path, const std::vector<std::string>& roots, RenameStep& step)
{
    step.id = SyncFileHandler::getPlaceholderFileId(path);
    if (step.id <= 0)
        return false;
    const SyncDataStore::IdRows rows = SyncDataStore::rowsOfIds({step.id}, roots);
    const auto row = rows.find(step.id);
    step.from = row == rows.end() ? std::string() : row->second.first + row->second.second;
    step.to = path;
    return normalPath(step.from) != normalPath(step.to);
}

SyncTask taskOf(const RenameStep& step)
{
    SyncTask task;
    task.kind = step.from.empty() || getParentPath(step.from) == getParentPath(step.to) ? SyncTaskKind::ServerRename
                                                                                        : SyncTaskKind::ServerMove;
    task.path = step.to;
    task.secondPath = step.from;
    return task;
}

// Whether the step went through.
bool send(const RenameStep& step)
{
    if (step.temporary) {
        spdlog::info("Renamed through a free name, as its name is still another renamed item's: {} -> {}", step.from,
                     step.to);
        const OutcomeScope scope;
        ServiceChanges::rename(step.id, step.to);
        return scope.outcome() == RequestOutcome::Done;
    }
    const SyncTask task = taskOf(step);
    const RequestOutcome outcome =
        task.kind == SyncTaskKind::ServerRename ? sendRename(task.path, task.secondPath) : sendMove(task);
    return outcome == RequestOutcome::Done;
}

} // namespace

std::vector<RenameStep> orderRenames(std::vector<RenameStep> steps,
                                     const std::function<std::string(const RenameStep&)>& temporary)
{
    // How many pending items still hold each name.
    std::map<std::string, int> heldNames;
    for (const RenameStep& step : steps)
        ++heldNames[normalPath(step.from)];
    std::vector<RenameStep> ordered;
    while (!steps.empty()) {
        auto next = firstFree(steps, heldNames);
        if (next == steps.end()) {
            // Every pending target is held by a pending item: the names go round. The first item
            // steps aside to a free name, which frees its own.
            RenameStep aside = steps.front();
            aside.to = temporary(aside);
            aside.temporary = true;
            ordered.push_back(aside);
            --heldNames[normalPath(aside.from)];
            steps.front().from = aside.to;
            continue;
        }
        --heldNames[normalPath(next->from)];
        ordered.push_back(*next);
        steps.erase(next);
    }
    return ordered;
}

std::string temporaryRenamePath(const RenameStep& step)
{
    const std::string base = getParentPath(step.from) + "\\" + getFileName(step.to) + ".~" + std::to_string(step.id);
    std::string path = base;
    for (int number = 2; pathExists(path); ++number)
        path = base + "." + std::to_string(number);
    return path;
}

void sendRenamePlan(const std::vector<std::string>& paths)
{
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    std::vector<RenameStep> steps;
    for (const std::string& path : paths) {
        RenameStep step;
        if (stepOf(path, roots, step))
            steps.push_back(step);
    }
    sendRenamePlan(std::move(steps));
}

void sendRenamePlan(std::vector<RenameStep> steps)
{
    const std::vector<RenameStep> ordered = orderRenames(std::move(steps), temporaryRenamePath);
    for (auto step = ordered.begin(); step != ordered.end(); ++step) {
        if (send(*step))
            continue;
        for (auto rest = step + 1; rest != ordered.end(); ++rest) {
            if (!rest->temporary) {
                spdlog::info("Waits for the renames planned before it: {}", rest->to);
                RetryScheduler::schedule(taskOf(*rest));
            }
        }
        return;
    }
}

void sendRenamesTogether(std::vector<SyncTask> tasks)
{
    for (SyncTask& task : RetryScheduler::takeRenames())
        tasks.push_back(std::move(task));
    for (SyncTask& task : SyncTaskQueue::takeRenamesBehindHead())
        tasks.push_back(std::move(task));
    const MovesBeingSent sending(tasks);
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    std::set<std::string> planned;
    std::vector<RenameStep> steps;
    for (const SyncTask& task : tasks) {
        RenameStep step;
        if (!planned.insert(normalPath(task.path)).second)
            continue;
        // An item without a cloud id goes alone; one gone on or already there is told by
        // sendQueuedChange, which sends nothing for it.
        if (stepOf(task.path, roots, step))
            steps.push_back(step);
        else
            sendQueuedChange(task);
    }
    sendRenamePlan(std::move(steps));
}

bool sendRenamesAround(const std::string& path)
{
    const auto around = [&path](const SyncTask& move) {
        return isSubPathOf(move.path, path) || isSubPathOf(move.secondPath, path);
    };
    if (!RetryScheduler::movesWhere(around).empty())
        sendRenamesTogether({});
    return !UnsentMoves::onto(path) && !UnsentMoves::awayFrom(path);
}

} // namespace qm
