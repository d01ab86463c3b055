// Items made in-sync placeholders with their rows, many at a time (a page of a folder listing):
// the sync roots are read once, the new placeholders of each folder are created in one call and
// the rows are written in one transaction. Each item is checked and treated as
// SyncFileHandler::createTaskPlaceholder treats one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSides.h"
#include "Corvane/src/syncfile/ListingRows.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "platform/base/WinTypes.h"

namespace qm {

class PlaceholderPage {
public:
    PlaceholderPage();
    // A page of a folder's listing, over the registered roots read before
    // (SyncDataStore::getSandboxRoots): its entries may find their items at older paths.
    explicit PlaceholderPage(std::vector<std::string> registeredRoots);

    // Reads at once the rows that hold the ids of the entries about to be added (a page's), for
    // the look of each missing entry for its item at another path (awayOf); without
    // it each such entry reads its id's rows on its own.
    void lookUpIds(const std::vector<std::int64_t>& ids);
    // The placeholders this page creates new are added to `made` (a start's pass).
    void recordMadeIn(MadeItems* made);
    // Learns at once the names in `folder`, the folder of the `entries` about to be added, when
    // this pass made it (see recordMadeIn): it was made empty, so an entry whose name it does not
    // hold is missing without a look of its own. A folder whose facts are still as made holds
    // nothing yet, which one look at the folder tells; else its names are read, for a page of
    // many entries only (the read costs about what two or three looks cost).
    void lookUpNames(const std::string& folder, std::size_t entries);
    // An existing item becomes a placeholder at once (in sync only when it holds no change of
    // its own); a missing one is created by finish.
    void add(const SyncTask& task);
    // Creates the missing placeholders and writes the rows of the items that exist; true when
    // there were rows, all of them were written and no placeholder failed. A `populatedFolder`
    // is marked populated in the same transaction (see SyncDataStore::insertFileRecords).
    bool finish(const std::string& populatedFolder = {});
    // The same, the rows handed to `group` to be committed with other pages' (a listing's);
    // true when there were rows and no placeholder failed.
    bool finish(ListingRows& group, const std::string& populatedFolder = {});

private:
    PlaceholderPage(std::vector<std::string> registeredRoots, bool fromListing);

    // The listed entry applied to the item at its path; false when the item moved aside (a
    // conflict copy) and the entry is to be created as a missing one.
    bool applyToExistingItem(const SyncTask& task);
    // A listed entry whose path holds nothing meets the decision with where its item stands; false
    // when nothing is to be made there. An item the service moved is moved to the path (its
    // attributes then read again).
    bool meetMissing(const SyncTask& task, DWORD& attributes);
    // Where the listed entry's item stands (see Away): at another path with its row (`holder`
    // names it), or under another name by the user's change not sent yet, or nowhere.
    Away awayOf(const SyncTask& task, std::string& holder);
    // The service renamed or moved the item and the engine never heard (a push lost to a kill or
    // a dropped channel): the item and its row move from `holder` to the listed path as they
    // are, what it holds included; true when it moved.
    bool followServiceMove(const SyncTask& task, const std::string& holder);
    // A listed entry whose item stands, with its row at the listed path, under another name of
    // its folder: the user renamed it and the rename is not sent yet. Nothing is made at the
    // listed name; true when it is that.
    bool renamedInFolder(const SyncTask& task);
    // A listed entry whose item, with its row at the listed path, the user renamed or moved
    // anywhere, the change still waiting to be sent (queued, or after a passing failure): nothing
    // is made at the listed name; true when it is that.
    bool moveNotSent(const SyncTask& task) const;
    // Whether a row other than the task path's holds the task's id; `holder` names its path.
    bool idHeldElsewhere(const SyncTask& task, std::string& holder) const;
    // Whether the task's item, in the checked folder, is missing by the names read.
    bool knownMissing(const SyncTask& task) const;
    void createPending();
    void dropFailed(const std::set<std::string>& failed, const std::set<std::string>& full);

    std::vector<std::string> roots;
    std::vector<SyncDataStore::PendingRecord> rows;
    std::map<std::string, std::vector<fileInfo_t>> pending; // by parent folder
    std::set<std::string> pendingPaths;
    bool creationFailed = false;
    std::string checkedFolder; // the folder of the last entry accepted: it lies really inside
    SyncDataStore::IdRows idRows;         // read by lookUpIds
    std::set<std::int64_t> idsLookedUp; // the ids whose rows idRows holds
    std::uint64_t begunAfter = 0; // the engine's own changes begun after this one are the page's concern
    MadeItems* madeItems = nullptr;
    // The names in namesFolder, read by lookUpNames, until the page meets an item there (names
    // read may have gone since: those are looked at).
    std::optional<std::unordered_set<std::string>> folderNames;
    std::string namesFolder;
    // The placeholders' ids in idsFolder by id, read by renamedInFolder.
    std::unordered_map<std::int64_t, std::string> folderIds;
    std::string idsFolder;
    // Only a listing says where the service keeps an item now; a single item placed on a push
    // (or a tree remade by a move) stands beside its old place on purpose.
    bool listing;
};

} // namespace qm
