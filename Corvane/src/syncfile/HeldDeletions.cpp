/*
 * Holds the user's deletions by normal path and, in send, weighs each against the service's
 * current entry, found by walking folder listings from the sync folder's id. Items under another
 * held folder are skipped, because their folder's weighing covers them. decide with the Delete
 * intent picks the action, and a folder goes as a delete only when its tree is unchanged. The
 * deletes from all items go in one call, before the service's items come back.
 */
#include "Corvane/src/syncfile/HeldDeletions.h"

#include <algorithm>
#include <map>
#include <optional>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/DeletesToSend.h"

namespace qm {

namespace {

// The service's entry at the relative path ("\\a\\b.txt") of the sync folder of that id, walked
// from the sync folder name by name; `answered` goes false when a listing on the way was not whole.
std::optional<fileInfo_t> entryAt(ServiceEntryLook& look, std::int64_t rootId, const std::string& relative,
                                  bool& answered)
{
    std::int64_t folderId = rootId;
    std::optional<fileInfo_t> found;
    // start begins at 1 to skip the leading backslash. For "\\a\\b.txt", "a" is matched in the
    // sync folder's entries and its fileId becomes the next folder. Then "b.txt" is matched there
    // and returned.
    for (std::size_t start = 1; start <= relative.size();) {
        const std::size_t end = std::min(relative.find('\\', start), relative.size());
        const std::list<fileInfo_t>* entries = look.entriesOf(folderId);
        if (entries == nullptr) {
            answered = false;
            return std::nullopt;
        }
        // Names match exactly, case included. When two entries share a name, the last one wins.
        found.reset();
        for (const fileInfo_t& entry : *entries)
            if (entry.filename == relative.substr(start, end - start))
                found = entry;
        // A missing name means nothing lies at the path. So does an entry of type 0 that has more
        // of the path after it.
        if (!found || (end < relative.size() && found->type == 0))
            return std::nullopt;
        folderId = found->fileId;
        start = end + 1;
    }
    return found;
}

} // namespace

void HeldDeletions::hold(const std::string& path, const SandboxObject& row)
{
    // A row without a positive id is not held. A later hold of the same normal path replaces the
    // earlier one.
    if (row.id > 0)
        items[normalPath(path)] = Held{path, row};
}

bool HeldDeletions::holdsBack(const std::string& path, std::int64_t id) const
{
    const auto found = items.find(normalPath(path));
    // An entry of another id at the path is still listed.
    return found != items.end() && found->second.row.id == id;
}

bool HeldDeletions::underHeldFolder(const std::string& path) const
{
    std::string parent = normalPath(path);
    // Each pass cuts off the last name. The path itself is never checked, and the loop stops at a
    // backslash at index 0.
    for (std::size_t slash = parent.rfind('\\'); slash != std::string::npos && slash > 0; slash = parent.rfind('\\')) {
        parent.resize(slash);
        if (items.count(parent) != 0)
            return true;
    }
    return false;
}

void HeldDeletions::weigh(const Held& item, ServiceEntryLook& look, Outcome& outcome) const
{
    SyncDataStore* store = SyncDataStore::getInstance();
    const std::string root = store->getSandboxRoot(item.path);
    const std::int64_t rootId = root.empty() ? -1 : store->getSandboxId(root);
    const std::string relative = SyncDataStore::relativePath(root, item.path);
    // A path outside any sync folder, or the sync folder itself, is left as it is: neither sent
    // nor counted as unanswered.
    if (rootId < 0 || relative.empty())
        return;
    bool answered = true;
    const std::optional<fileInfo_t> entry = entryAt(look, rootId, relative, answered);
    ServiceFacts service;
    service.state = !answered ? ServiceFacts::State::Unread
                              : (entry ? ServiceFacts::State::Listed : ServiceFacts::State::Absent);
    if (entry)
        service.entry = *entry;
    Action action = decide(Intent::Delete, item.row, diskFactsAt(item.path, item.row), service);
    std::vector<std::string> unchanged;
    // A listed folder goes as a delete only when nothing in its tree changed. Otherwise its
    // unchanged items are deleted and the rest come back, or the delete waits when a listing on
    // the way was not whole.
    if (action == Action::Send && entry->type != 0 && !look.unchangedTree(entry->fileId, item.path, unchanged, answered))
        action = answered ? Action::BringBack : Action::Wait;
    switch (action) {
    case Action::Send:
        outcome.deletes.push_back(removalEvent(item.path));
        return;
    case Action::Forget:
        spdlog::info("Deleted locally; the service no longer holds the item. {}", item.path);
        store->deleteFileRecord(item.path, static_cast<int>(item.row.dir));
        return;
    case Action::BringBack:
        spdlog::info("Deleted locally while the service changed the item or added to it: the service's items come "
                     "back, {} unchanged ones are deleted. {}",
                     unchanged.size(), item.path);
        for (const std::string& path : unchanged)
            outcome.deletes.push_back(removalEvent(path));
        outcome.comeBack.push_back({item.path, *entry});
        return;
    case Action::Wait:
        spdlog::warn("Deleted locally; the service's item could not be looked at, the delete waits. {}", item.path);
        outcome.answered = false;
        return;
    default:
        // The name holds an item again (made while the program started): it goes up as an edit.
        return;
    }
}

bool HeldDeletions::send()
{
    ServiceEntryLook look;
    Outcome outcome;
    for (const auto& [key, item] : items)
        if (!underHeldFolder(key))
            weigh(item, look, outcome);
    if (!outcome.deletes.empty())
        sendLocalDeletes(outcome.deletes, look);
    for (const auto& [path, entry] : outcome.comeBack)
        bringBackServiceItem(path, entry);
    return outcome.answered;
}

} // namespace qm
