// The user's deletes, renames and moves sent to the service, from the change handler or again
// from the task queue. What did not go through is settled (settleChange): after a passing failure
// it is tried again after a pause, after a refusal it goes to the failed list.
#pragma once

#include <list>
#include <string>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/RequestOutcome.h"

namespace qm {

// Every removed item that still has its row after the requests is settled as a delete of its own
// (kind ServerDelete).
void sendDeletes(std::list<FileChangeEvent>& events);
// The item at `path`, formerly at `oldPath`, got a new name (kind ServerRename); what became of
// its requests.
RequestOutcome sendRename(const std::string& path, const std::string& oldPath);
// The item at task.path moved from task.secondPath (kind ServerMove); what became of its requests.
RequestOutcome sendMove(const SyncTask& task);
// A delete, rename or move taken from the queue (sent again, or the window's retry). A delete
// whose name exists again is an edit, and a rename or move whose item has gone on is told by the
// item's own later events: neither is sent.
void sendQueuedChange(const SyncTask& task);

} // namespace qm
