// Listing the cloud's folders page by page and making a placeholder with its row for every
// entry, breadth first.
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathLimits.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/GoneItems.h"
#include "Corvane/src/syncfile/HeldDeletions.h"
#include "Corvane/src/syncfile/ListingPrefetch.h"
#include "Corvane/src/syncfile/ListingRows.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/syncfile/PushedItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr std::int64_t kPageSize = 1000;

// A folder to list: its cloud id, its local path and the ids of the folders on its path from
// the root, itself included.
struct Folder {
    std::int64_t id = 0;
    std::string path;
    std::set<std::int64_t> lineage;
};

// The cancel flag is cleared only by a fetch that starts while no other runs, so a stop
// request made during one fetch is never erased by another that starts after it.
class FetchRun {
public:
    FetchRun()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (running()++ == 0)
            cancelFetchPlaceholders.store(false);
    }
    ~FetchRun()
    {
        std::lock_guard<std::mutex> lock(mutex());
        --running();
    }
    FetchRun(const FetchRun&) = delete;
    FetchRun& operator=(const FetchRun&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex runs;
        return runs;
    }
    static int& running()
    {
        static int count = 0;
        return count;
    }
};

bool cancelled()
{
    return cancelFetchPlaceholders.load();
}

// The registered roots, read again once the last read is a second old: each folder is listed
// over roots no older than that, without the database read per folder that a tree of small
// folders would pay for every few entries.
class RootsRead {
public:
    const std::vector<std::string>& current()
    {
        constexpr auto kFreshFor = std::chrono::seconds(1);
        const auto now = std::chrono::steady_clock::now();
        if (!read_ || now - readAt_ >= kFreshFor) {
            roots_ = SyncDataStore::getInstance()->getSandboxRoots();
            readAt_ = now;
            read_ = true;
        }
        return roots_;
    }

private:
    std::vector<std::string> roots_;
    std::chrono::steady_clock::time_point readAt_{};
    bool read_ = false;
};

// One folder's listing: the running count, the last page, and the sub-folders found. The
// server's total is believed only while its pages bear it out: a page that brings no name not
// seen before, or fewer entries than the first page, is the last. The sync roots are read once
// for the whole listing (see RootsRead). The rows go to the fetch's group (see ListingRows).
struct FolderListing {
    FolderListing(const Folder& listed, bool withSubFolders, ListingRows& rowGroup, std::vector<std::string> rootsRead)
        : folder(listed), recursive(withSubFolders), group(rowGroup), roots(std::move(rootsRead))
    {
    }

    const Folder& folder;
    bool recursive;
    ListingRows& group;
    const std::vector<std::string> roots;
    std::int64_t total = 0;
    std::int64_t count = 0;
    std::int64_t page = 1;
    bool pageFailed = false;
    bool lastPage = false;
    std::size_t firstPageLength = 0;
    std::set<std::string> names;
    std::vector<Folder> subFolders;
    GoneItems* gone = nullptr;
    MadeItems* made = nullptr;
    const HeldDeletions* held = nullptr;
    bool whileRunning = false;
    std::uint64_t pushesBefore = 0; // of the page being handled

    // A folder that is its own ancestor would nest without end.
    bool acceptFolder(const fileInfo_t& entry, const std::string& path) const
    {
        if (folder.lineage.count(entry.fileId) == 0)
            return true;
        spdlog::error("Sync item refused, the folder is listed inside itself. id={},path={}", entry.fileId, path);
        return false;
    }

    void handleEntry(const fileInfo_t& entry, PlaceholderPage& page)
    {
        if (!acceptName(entry.filename))
            return;
        SyncTask task;
        task.path = folder.path + "\\" + entry.filename;
        task.info = entry;
        const bool subFolder = entry.type != 0 && entry.fileId != 0;
        // The user deleted it while the program was stopped: the deletion is weighed after the
        // listing, which does not make it again meanwhile.
        if (held != nullptr && held->holdsBack(task.path, entry.fileId))
            return;
        if (olderThanAPush(task) || (whileRunning && userChangeInFlight(task)))
            return;
        if (!withinPathLimits(task.path, "Sync item refused") || (subFolder && !acceptFolder(entry, task.path)))
            return;
        page.add(task);
        if (recursive && subFolder) {
            subFolders.push_back({entry.fileId, task.path, folder.lineage});
            subFolders.back().lineage.insert(entry.fileId);
        }
    }

    // A push about the item came after the page was asked for: the page may tell what the
    // service held before that push (an item it deleted, a path it renamed), and the push has
    // told the engine the newer state.
    bool olderThanAPush(const SyncTask& task) const
    {
        if (!PushedItems::pushedSince(task.info.fileId, pushesBefore))
            return false;
        spdlog::info("Listing entry left out, a push about it came after the page was asked for. id={},path={}",
                     task.info.fileId, task.path);
        return true;
    }

    // While the program runs, an item gone from its path while its row still names it there is
    // the user's deletion or rename whose request has not been answered yet: the listing does not
    // make it again (at start the deletions held back say the same, see HeldDeletions).
    bool userChangeInFlight(const SyncTask& task) const
    {
        if (task.info.fileId <= 0 || pathExists(task.path))
            return false;
        return SyncDataStore::getFileRecord(task.path, roots).id == task.info.fileId;
    }

    // Whether the page ends the listing although the total says more; one line when it does.
    bool endsListing(const std::list<fileInfo_t>& entries)
    {
        std::size_t fresh = 0;
        for (const fileInfo_t& entry : entries)
            fresh += names.insert(entry.filename).second ? 1 : 0;
        if (page == 1)
            firstPageLength = entries.size();
        if (fresh != 0 && entries.size() >= firstPageLength)
            return false;
        if (count + static_cast<std::int64_t>(fresh) < total)
            spdlog::warn("Fetch placeholders: page {} brought {} new of {} entries, the listing ends short of the "
                         "total.total={},path={}",
                         page, fresh, entries.size(), total, folder.path);
        return true;
    }

    // Whether no page follows the one just answered (pageOn asks for none after it).
    bool answeredLast(std::size_t entries) const
    {
        return lastPage || total <= 0 || count + static_cast<std::int64_t>(entries) >= total
            || page > total / kPageSize + 1;
    }

    // A page's entries made placeholders together, their rows committed with the group's; the
    // last page of a listing that lost no page marks the folder populated in that transaction.
    void handlePage(const std::list<fileInfo_t>& entries)
    {
        PlaceholderPage placeholders(roots);
        placeholders.recordMadeIn(made);
        std::vector<std::int64_t> ids;
        for (const fileInfo_t& entry : entries)
            ids.push_back(entry.fileId);
        placeholders.lookUpIds(ids);
        placeholders.lookUpNames(folder.path, entries.size());
        for (const fileInfo_t& entry : entries) {
            if (cancelled())
                break;
            handleEntry(entry, placeholders);
        }
        const bool complete = answeredLast(entries.size()) && !pageFailed && !cancelled();
        placeholders.finish(group, complete ? folder.path : std::string());
        if (group.due())
            group.commit();
    }

    // Takes an answered page in; false when there was no answer.
    bool take(const std::optional<ListingPage>& answer)
    {
        if (!answer)
            return false;
        if (gone)
            for (const fileInfo_t& entry : answer->entries)
                gone->seen(entry.fileId);
        total = answer->total;
        pushesBefore = answer->pushesBefore;
        lastPage = endsListing(answer->entries);
        handlePage(answer->entries);
        count += static_cast<std::int64_t>(answer->entries.size());
        return true;
    }

    // Every page was answered and the names the service listed bear out its total.
    bool whole() const
    {
        return !pageFailed && !cancelled() && static_cast<std::int64_t>(names.size()) >= total;
    }

    // Pages on while entries are missing, at most to total / 1000 + 2 pages; false when
    // cancelled.
    bool pageOn()
    {
        while (!lastPage && total > 0 && count < total && page <= total / kPageSize + 1) {
            if (cancelled())
                return false;
            // The page may meet the items of the earlier ones, whose rows go first; and no row
            // waits on the service.
            group.commit();
            ++page;
            pageFailed = !take(requestListingPage(folder.id, page)) || pageFailed;
        }
        return !cancelled();
    }
};

// The names of the folder's entries as the service lists them now; true when every page was
// answered and the names bear out the total.
bool listNames(std::int64_t folderId, std::set<std::string>& names)
{
    std::list<fileInfo_t> entries;
    if (!listWholeFolder(folderId, entries))
        return false;
    for (const fileInfo_t& entry : entries)
        names.insert(entry.filename);
    return true;
}

// What a start's pass keeps besides its placeholders: the items the service no longer holds and
// the placeholders it made new.
struct PassFinds {
    GoneItems* gone = nullptr;
    MadeItems* made = nullptr;
    const HeldDeletions* held = nullptr;
    bool whileRunning = false; // the listing after the push channel came back
};

// Lists one folder; false when the fetch was cancelled. `whole` goes false when the folder's
// listing was not whole. The first pages of the folders listed next, those known, are asked for
// while this folder's pages are written.
bool fetchFolder(const Folder& folder, const std::vector<std::int64_t>& nextIds, bool recursive, ListingPrefetch& prefetch,
                 ListingRows& group, RootsRead& roots, PassFinds finds, std::vector<Folder>& work, bool& whole)
{
    FolderListing listing(folder, recursive, group, roots.current());
    listing.gone = finds.gone;
    listing.made = finds.made;
    listing.held = finds.held;
    listing.whileRunning = finds.whileRunning;
    // Rows wait on the service no longer than their group may wait.
    if (!prefetch.answeredWithin(folder.id, group.timeLeft()))
        group.commit();
    const std::optional<ListingPage> first = prefetch.firstPage(folder.id);
    for (const std::int64_t nextId : nextIds)
        if (!cancelled())
            prefetch.prefetch(nextId);
    if (!listing.take(first)) {
        whole = false;
        return true;
    }
    if (!listing.pageOn())
        return false;
    whole = whole && listing.whole();
    if (listing.pageFailed)
        spdlog::error("Fetch placeholders incomplete, a page failed.total={},accumulate={},page={},path={}",
                      listing.total, listing.count, listing.page, folder.path);
    else {
        spdlog::info("Fetch placeholders finish.total={},accumulate={},page={},path={}", listing.total, listing.count,
                     listing.page, folder.path);
    }
    // A folder this pass made new holds only what its listing brought.
    const bool madeNow = finds.made != nullptr && finds.made->holds(folder.path);
    if (finds.gone && listing.whole() && !madeNow)
        finds.gone->folderListed(folder.path, listing.names, listing.roots,
                           [&](std::set<std::string>& names) {
                               group.commit(); // rows wait on the service no longer than their group may
                               return listNames(folder.id, names);
                           });
    work.insert(work.end(), listing.subFolders.begin(), listing.subFolders.end());
    notifyFolderChanged(utf8ToWide(folder.path));
    notifyThisPcChanged();
    return true;
}

// The fetch of SyncFileHandler::fetchPlaceholders; `removeGone` also removes what the service no
// longer holds (at start, and after the push channel came back). True when every folder was
// listed whole and the fetch ran to its end.
bool fetchFolders(const std::map<std::int64_t, std::string>& roots, bool recursive, bool removeGone, PassFinds finds)
{
    const FetchRun run;
    ListingPrefetch prefetch;
    ListingRows group; // committed as it fills and when the fetch ends, cancelled or not
    GoneItems gone(finds.whileRunning);
    finds.gone = removeGone ? &gone : nullptr;
    RootsRead rootsRead;
    std::vector<Folder> work;
    for (const auto& [id, path] : roots)
        work.push_back({id, path, {id}});
    bool whole = true;
    for (size_t i = 0; i < work.size(); ++i) {
        if (cancelled())
            return false;
        const Folder folder = work[i];
        std::vector<std::int64_t> nextIds;
        for (size_t next = i + 1; next < work.size() && next <= i + ListingPrefetch::kAhead; ++next)
            nextIds.push_back(work[next].id);
        if (!fetchFolder(folder, nextIds, recursive, prefetch, group, rootsRead, finds, work, whole))
            return false;
    }
    // What the service no longer holds is weighed against the rows of what it holds.
    const bool committed = group.commit();
    if (removeGone && !cancelled() && committed)
        gone.apply();
    return whole && committed && !cancelled();
}

} // namespace

void SyncFileHandler::answerFolderPopulation()
{
    SRCallBacks::listFoldersWith(
        [](std::int64_t folderId, const std::string& path) { fetchPlaceholders({{folderId, path}}, false); });
}

void SyncFileHandler::fetchPlaceholders(std::map<std::int64_t, std::string> roots, bool recursive, bool atStart,
                                        MadeItems* made, const HeldDeletions* held)
{
    fetchFolders(roots, recursive, atStart, {nullptr, made, held, false});
}

bool SyncFileHandler::listMissedChanges(const std::map<std::int64_t, std::string>& roots)
{
    return fetchFolders(roots, true, true, {nullptr, nullptr, nullptr, true});
}

} // namespace qm
