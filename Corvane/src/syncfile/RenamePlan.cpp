#include "Corvane/src/syncfile/RenamePlan.h"

#include <algorithm>
#include <map>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SentChanges.h"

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

void send(const RenameStep& step)
{
    if (step.temporary) {
        spdlog::info("Renamed through a free name, as its name is still another renamed item's: {} -> {}", step.from,
                     step.to);
        SyncDiskRequests::renameOnService(step.id, step.to);
    } else if (step.from.empty() || getParentPath(step.from) == getParentPath(step.to)) {
        sendRename(step.to, step.from);
    } else {
        SyncTask move;
        move.kind = SyncTaskKind::ServerMove;
        move.path = step.to;
        move.secondPath = step.from;
        sendMove(move);
    }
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
    for (const RenameStep& step : orderRenames(std::move(steps), temporaryRenamePath))
        send(step);
}

} // namespace qm
