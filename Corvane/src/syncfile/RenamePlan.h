// The renames and moves found together (the start's walk, or a burst of the user's renames while
// running) are one plan: a name freed by one item and taken by another is no replacement, and
// they go to the service by id in an order that works; where names go round (a swap, `mv a t;
// mv b a; mv t b`), one item goes through a free temporary name first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"

namespace qm {

struct RenameStep {
    std::int64_t id = 0;
    std::string from; // where the item's row stands (the service's name)
    std::string to;   // where the item stands now
    bool temporary = false; // `to` is a free temporary name the item goes through
};

// The steps in an order in which each takes a name no pending step's item still holds;
// `temporary(step)` names the free temporary path a step of a cycle goes through first (a step
// of its own, whose `to` is that path). Steps keep their given order where nothing constrains it.
std::vector<RenameStep> orderRenames(std::vector<RenameStep> steps,
                                     const std::function<std::string(const RenameStep&)>& temporary);

// A temporary name beside the step's old one, free on both sides as far as the disk tells.
std::string temporaryRenamePath(const RenameStep& step);

// The steps planned and sent: renames by id, moves to the folder that now holds the item (each
// weighed against a synced item it replaces, see SyncDiskRequests). A step that does not go
// through leaves its item on its old name, which a later step may take: the steps after it are
// not sent, and wait out a pause to go again together.
void sendRenamePlan(std::vector<RenameStep> steps);
// The same for the items standing at the paths, each from where its row stands; paths without
// a cloud item, or standing where their rows do, are left out.
void sendRenamePlan(const std::vector<std::string>& paths);

// Renames and moves sent again (after a passing failure, or the window's retry) go with every
// other that waits, in the queue or out a pause, as one plan: sent one by one, a name another of
// them frees would read as the name's replacement. What is left to send is planned from where
// the items stand now and where their rows stand.
void sendRenamesTogether(std::vector<SyncTask> tasks);

// Before an upload of the item at `path`: a rename or move that waits out a passing failure and
// put the item, or a folder above it, at that path, or took another item away from it, is sent
// first (with every other that waits). An upload by a name the service does not hold yet would
// make that name there anew, and one by a name the service still holds for the moved item would
// go over that item. False when such a rename or move is still unsent (the upload waits too).
bool sendRenamesAround(const std::string& path);

} // namespace qm
