// The user's new and changed items weighed before they go up: the bytes go over the service's
// entry at the name only where they start from it. After the service took an item, what it took
// is weighed against what the disk holds now: the file is marked in sync while it is still what
// went up; otherwise the version the service holds is recorded and the file goes up again, and a
// file gone meanwhile leaves nothing behind on the service.
#include "Corvane/src/syncfile/UploadsToSend.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/UploadRequest.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/CaseTwins.h"
#include "Corvane/src/syncfile/CatchUpListing.h"
#include "Corvane/src/syncfile/DeletesToSend.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadPreChecks.h"
#include "Corvane/src/syncfile/UploadsToFinish.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

// The row's facts of the uploaded item: a file's from `now` (read once after the reply), a
// folder's (or a vanished item's) read here.
fileInfo_t uploadedRecord(const std::string& path, std::int64_t id, const std::string& etag, const UploadedFile& now)
{
    fileInfo_t record;
    record.filename = getFileName(path);
    record.fileId = id;
    record.etag = etag;
    if (now.isFile()) {
        record.size = now.byteCount();
        record.createAt = fileTimeText(now.creationTicks());
        record.updateAt = fileTimeText(now.writeTicks());
        return record;
    }
    record.size = getFileSize(path);
    record.type = isDirectory(path) ? 1 : 0;
    record.createAt = getCreationTimeText(path);
    record.updateAt = getModificationTimeText(path);
    return record;
}

// Whether the service's entry is the version the engine's own upload left there: the id of the
// upload's reply and, for a file, its content tag.
bool isOwnUpload(const fileInfo_t& entry, const UploadedIdentity& identity)
{
    // The reply names no size: the upload's version is its id and content tag.
    SandboxObject sent;
    sent.id = identity.id;
    sent.hash = identity.etag;
    sent.dir = entry.type;
    sent.size = entry.size;
    return versionOf(sent, entry) == Version::Same;
}

// The service's entry at the path while it is still the version this upload left there, read
// from its folder's listing; nullopt for another version or an unreadable listing.
std::optional<fileInfo_t> ownUploadListed(const std::string& path, const UploadedIdentity& identity,
                                          ServiceEntryLook& look)
{
    const ServiceFacts found = look.at(path);
    if (found.state != ServiceFacts::State::Listed || !isOwnUpload(found.entry, identity))
        return std::nullopt;
    return found.entry;
}

// The row of a file that changed while the service read it names the version the service now
// holds (its id, tag and the size the service read, which the listing tells: a file still being
// written grew meanwhile), so that the next look takes it for the one last sent, not for a newer
// version of someone else's. Its write time stays the row's earlier one: the disk's bytes still
// differ from the row and go up again. False when the row could not be written.
bool recordSentVersion(const SyncTask& task, const UploadedIdentity& identity, const UploadedFile& sent)
{
    if (!sent.isFile())
        return true;
    SyncTask version = task;
    version.kind = SyncTaskKind::Upload;
    version.info = uploadedRecord(task.path, identity.id, identity.etag, UploadedFile::factsOf(task.path));
    ServiceEntryLook look;
    const std::optional<fileInfo_t> listed = ownUploadListed(task.path, identity, look);
    version.info.size = listed ? listed->size : sent.byteCount();
    const SandboxObject before = SyncDataStore::getInstance()->getFileRecord(toBackslashes(task.path));
    version.info.updateAt = before.id == identity.id ? before.mtime : std::string();
    return SyncDataStore::getInstance()->insertFileRecord(version, 0);
}

// The file went away while the service read it (removed, or renamed and sent again under its
// new name): what the upload left at the old name must not stay there, nor come back at the next
// start. Its row names that version, and it is deleted as the user's removal would be.
void dropLeftBehind(const SyncTask& task, const UploadedIdentity& identity)
{
    const std::string path = toBackslashes(task.path);
    ServiceEntryLook look;
    // A folder above it that went away too moved on the service with what it holds.
    const std::optional<fileInfo_t> listed =
        isDirectory(getParentPath(path)) ? ownUploadListed(path, identity, look) : std::nullopt;
    if (!listed) {
        spdlog::info("The file went away during its upload; its name holds no version of the upload: {}", path);
        return;
    }
    spdlog::info("The file went away during its upload; the uploaded version is deleted again: {}", path);
    SyncTask version;
    version.kind = SyncTaskKind::Upload;
    version.path = path;
    version.info = *listed;
    version.info.filename = getFileName(path);
    SyncDataStore::getInstance()->insertFileRecord(version, 0);
    std::list<FileChangeEvent> removals{removalEvent(path)};
    sendLocalDeletes(removals, look);
}

enum class UploadGate { Go, Kept, Wait };

// The edits whose item the service holds nothing of at its name, by path: each waits for a whole
// listing begun after its first ask (its ticket), which moves the item to where the service
// holds it or removes it as the service's delete.
class ItemSearches {
public:
    static ItemSearches& get()
    {
        static ItemSearches* const searches = new ItemSearches();
        return *searches;
    }

    // Whether a listing begun after the path's first ask has ended whole.
    bool searched(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = tickets.find(path);
        return found != tickets.end() && CatchUpListing::searchedSince(found->second);
    }

    // Asks for a listing (again, when the last was not whole); false when nothing will list.
    bool ask(const std::string& path)
    {
        const std::optional<std::uint64_t> ticket = CatchUpListing::askToFind();
        if (!ticket)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        tickets.emplace(path, *ticket);
        return true;
    }

    void drop(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        tickets.erase(path);
    }

private:
    std::mutex mutex;
    std::map<std::string, std::uint64_t> tickets;
};

// The service holds nothing at the edited item's name: it moved the item into another folder or
// deleted it, and the push never came. The edit waits for a whole listing to place or remove the
// item, tried again after the pause; it goes up at the name when nothing will list.
UploadGate findItem(const std::string& path)
{
    if (!ItemSearches::get().ask(path))
        return UploadGate::Go;
    spdlog::info("Upload waits, the service holds nothing at the item's name; where the item went is listed first: {}",
                 path);
    notePassingFailure();
    return UploadGate::Wait;
}

// The service renamed the edited file and its push never came: the file and its row take the new
// name, and the change goes up there, to the item itself. False when the file could not move.
bool followsServiceRename(const std::string& path, const fileInfo_t& renamed)
{
    spdlog::info("Upload not sent by this name, the service renamed the file to {}: {}", renamed.filename, path);
    const std::string moved = followServiceRename(path, renamed);
    if (moved.empty())
        return false;
    SyncTaskQueue::pushUpload(moved);
    return true;
}

// The user's bytes go over the service's entry at the name only where they start from it: an
// edit over the version its row names, a new file over a free name, or identical bytes.
// Otherwise the user's bytes move aside as a conflict copy, which goes up as a new item, and the
// service's item comes back at the path. Its push may come late or never; this look right before
// the request closes most of the window that a request by path leaves open. An edit is weighed
// on a listing read for it; a new file on its burst's.
UploadGate weighUpload(const std::string& path)
{
    // A folder goes up as it is, unless the name still holds an item the user moved away.
    if (isDirectory(path) && !UnsentMoves::awayFrom(path))
        return UploadGate::Go;
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    const bool edit = row.id > 0;
    ServiceEntryLook fresh;
    ServiceEntryLook& look = edit ? fresh : ServiceEntryLook::burst();
    ServiceFacts service = look.at(path, row.id);
    // A burst's listing may be older than the service's last change: an entry at the name is
    // read once more before it keeps the file from going up.
    if (!edit && service.state == ServiceFacts::State::Listed) {
        look.forget();
        service = look.at(path);
    }
    const fileInfo_t* entry = service.state == ServiceFacts::State::Listed ? &service.entry : nullptr;
    service.searchedWhole = service.searchedWhole || ItemSearches::get().searched(path);
    const DiskFacts disk = diskFactsAt(path, row, entry);
    const Action action = decide(edit ? Intent::UploadEdit : Intent::UploadNew, row, disk, service);
    if (action != Action::FindItem)
        ItemSearches::get().drop(path);
    switch (action) {
    case Action::FindItem:
        return findItem(path);
    case Action::Wait:
        if (disk.leftByUser) {
            spdlog::info("Upload waits until the service takes the user's rename or move of the item that held the "
                         "name: {}",
                         path);
            notePassingFailure();
            return UploadGate::Wait;
        }
        spdlog::error("Upload not sent, the service's entry at the name could not be read: {}", path);
        return UploadGate::Wait;
    case Action::ConflictCopy:
        spdlog::info("Upload not sent, the service holds another version of the file: {}", path);
        if (!keepConflictCopy(path).empty())
            bringBackServiceItem(path, service.entry);
        return UploadGate::Kept;
    case Action::FollowService:
        return followsServiceRename(path, service.renamed) ? UploadGate::Kept : UploadGate::Wait;
    default:
        return UploadGate::Go;
    }
}

// The service took the item. The mark is made only while the file is the one the service read:
// its bytes, and its USN `usn` (read before the look at them). False when a write of the engine's
// own failed: the reply is kept and applied again after a pause (UploadsToFinish); the file is
// not sent again meanwhile, so its next upload starts from the version this one left.
bool applyUploaded(const SyncTask& task, const UploadedIdentity& identity, const UploadedFile& sent, std::int64_t usn)
{
    if (!pathExists(task.path)) {
        dropLeftBehind(task, identity);
        return true;
    }
    SyncTask uploaded = task;
    const UploadedFile now = UploadedFile::factsOf(task.path);
    uploaded.info = uploadedRecord(task.path, identity.id, identity.etag, now);
    const UploadApplied applied = sent.unchanged(now) && sent.holdsSentBytes(task.path, identity.etag)
        ? SyncFileHandler::applyUploadResult(uploaded, usn)
        : UploadApplied::Changed;
    bool written = applied == UploadApplied::Done;
    if (applied == UploadApplied::Changed) {
        // Changed while the service read it or since: what the service holds is not what the disk holds.
        spdlog::info("The file changed during its upload and is uploaded again. {}", task.path);
        written = recordSentVersion(task, identity, sent);
        if (written)
            SyncTaskQueue::push(task);
    }
    if (!written)
        UploadsToFinish::keep(task, UploadReply{identity, sent});
    return written;
}

// The follow-up of an earlier upload of the file whose own writes failed is done again in place
// of a new upload; false when none waits. A row that names another version of the item by now
// (a listing's or a push's, written since) makes the kept reply outdated: the file is weighed and
// sent as any other.
bool finishedKeptUpload(const SyncTask& task)
{
    const std::optional<UploadReply> kept = UploadsToFinish::find(task.path);
    if (!kept)
        return false;
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(toBackslashes(task.path));
    if (row.id > 0 && (row.id != kept->identity.id || row.hash != kept->identity.etag)) {
        UploadsToFinish::done(task.path);
        spdlog::info("The kept reply of an earlier upload is outdated, the row names another version ({}, {}; the "
                     "reply {}, {}): {}",
                     row.id, row.hash, kept->identity.id, kept->identity.etag, task.path);
        return false;
    }
    const std::int64_t usn = pathExists(task.path) ? CloudFiles::fileUsn(task.path) : 0;
    if (applyUploaded(task, kept->identity, kept->sent, usn) && UploadsToFinish::done(task.path))
        spdlog::info("The uploaded file's row and placeholder mark are written after all: {}", task.path);
    return true;
}

// The server path the item goes to; empty when it does not go up, with `code` 0 where that is
// the item's outcome.
std::string weighedServerPath(const UploadRequest& request, const std::string& path, int* code)
{
    const std::string localPath = toBackslashes(path);
    if (!pathExists(path) || skipLink(localPath) || isUnfilledPlaceholder(path) || waitsForConflictCopy(localPath))
        return {};
    // Not synced, which is this item's outcome: nothing to try again.
    if (refuseCaseTwin(localPath)) {
        *code = 0;
        return {};
    }
    const std::string serverPath = request.serverPath();
    if (serverPath.empty())
        return {};
    switch (weighUpload(localPath)) {
    case UploadGate::Kept:
        *code = 0;
        return {};
    case UploadGate::Wait:
        return {};
    default:
        return serverPath;
    }
}

} // namespace

void sendUpload(int* code, const SyncTask& task)
{
    if (finishedKeptUpload(task)) {
        *code = 0;
        return;
    }
    UploadRequest request(task);
    const std::string serverPath = weighedServerPath(request, task.path, code);
    if (serverPath.empty())
        return;
    const std::optional<UploadRequest::Reply> reply = request.send(serverPath);
    if (!reply)
        return;
    if (reply->code == 0)
        applyUploaded(task, reply->identity, request.sent(), request.sent().usn());
    *code = reply->code;
}

} // namespace qm
