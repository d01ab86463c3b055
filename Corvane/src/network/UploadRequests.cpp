// The upload service: a new or changed local file is handed over by its local path and its
// server path, and the service fetches it itself; the stop request ends the upload of the last
// file handed over. Both are synchronous libcurl requests on the calling thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/http/HttpClient.h"
#include "CommonPart/text/BoundedJson.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestFailure.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/syncfile/DeletesToSend.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/CaseTwins.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr const char* kUploadPath = "/svc/mount/upload";
constexpr const char* kStopPath = "/svc/mount/stop";
constexpr const char* kUploadSignedPath = "POST/svc/mount/upload";
constexpr const char* kStopSignedPath = "POST/svc/mount/stop";
constexpr int kHeldCode = 4015;
constexpr int kRefusedIcon = 102;

// How often the wait for each local path was ended; an upload whose path was ended after it
// began gives up its wait.
std::mutex endedMutex;
std::map<std::string, std::uint64_t> endedWaits;

struct UploadWait {
    std::string path;
    std::uint64_t ended = 0;
};

std::uint64_t endedWaitsOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(endedMutex);
    const auto found = endedWaits.find(path);
    return found != endedWaits.end() ? found->second : 0;
}

int abortWhenEnded(void* wait, double, double, double, double)
{
    const UploadWait& upload = *static_cast<const UploadWait*>(wait);
    return endedWaitsOf(upload.path) != upload.ended ? 1 : 0;
}

void showState(enumSyncStateType state, const std::string& path)
{
    emit SignalStation::getInstance()->signalsChangeSyncStateUI(state, QString::fromStdString(getFileName(path)));
}

// The server path, or empty after the line for a path outside every sync root.
std::string sandboxPathOf(const std::string& localPath)
{
    std::string serverPath = serverPathOf(localPath);
    if (serverPath.empty())
        spdlog::error("sanboxPath is null. {}", localPath);
    return serverPath;
}

void prepareClient(HttpClient& client, const char* signedPath, const std::string& url)
{
    NetworkManager::setRequestHeaders(client, NetworkManager::makeAuthKey(signedPath));
    client.setUrl(url);
}

std::string uploadBody(const std::string& localPath, const std::string& serverPath)
{
    nlohmann::json body{{"absPath", localPath}, {"conflict", 2}, {"requestSource", 1}, {"sandboxPath", serverPath}};
    if (isDirectory(localPath))
        body["notReuse"] = false;
    return syncDiskBody(body);
}

// The service answers once it has the whole file; a service that moves no byte for the stall
// bound fails the upload like a refusal, and endUploadWait ends the wait sooner. The reply
// text, or nullopt after the failure's line.
std::optional<std::string> postUpload(HttpClient& client, const std::string& text, UploadWait& wait)
{
    applyStallBound(client);
    client.setProgressCallback(&abortWhenEnded, &wait);
    if (!client.post(text, kConnectTimeoutMs) || client.responseCode() != 200) {
        spdlog::error("Upload request failed.{}", failureReason(client));
        noteFailure(client);
        return std::nullopt;
    }
    if (client.responseBody().empty()) {
        spdlog::error("Upload response is empty.");
        notePassingFailure();
        return std::nullopt;
    }
    return client.responseBody();
}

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

struct UploadedIdentity {
    std::int64_t id = 0;
    std::string etag;
};

// "data"."id" and "data"."etag" of a successful reply; id 0 when absent, nullopt when a member
// has the wrong type.
std::optional<UploadedIdentity> uploadedIdentity(const nlohmann::json& reply)
{
    const auto data = reply.find("data");
    if (data == reply.end() || data->is_null())
        return UploadedIdentity{};
    if (!data->is_object())
        return std::nullopt;
    const auto id = data->find("id");
    const auto etag = data->find("etag");
    if ((id != data->end() && !id->is_number_integer()) || (etag != data->end() && !etag->is_string()))
        return std::nullopt;
    return UploadedIdentity{id != data->end() ? id->get<std::int64_t>() : 0,
                            etag != data->end() ? etag->get<std::string>() : std::string()};
}

// A refusal: the file shows the server's message; the result is passed through.
int refusedUpload(const std::string& path, const std::string& message, int result)
{
    CloudFiles::markNotSupported(path, 0, message, kRefusedIcon);
    spdlog::error("upload response: {}", message);
    return result;
}

// An id a reply may give the file: positive and held by no other file's row, since the
// engine would take the other file for this one. False after the line.
bool idFitsFile(std::int64_t id, const std::string& path)
{
    std::string holder;
    if (id > 0 && !SyncDataStore::getInstance()->idHeldElsewhere(id, path, holder))
        return true;
    spdlog::error("upload response: id {} refused for {}{}", id, path, holder.empty() ? "" : ", held by " + holder);
    return false;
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
// differ from the row and go up again.
void recordSentVersion(const SyncTask& task, const UploadedIdentity& identity, const UploadedFile& sent)
{
    if (!sent.isFile())
        return;
    SyncTask version = task;
    version.kind = SyncTaskKind::Upload;
    version.info = uploadedRecord(task.path, identity.id, identity.etag, UploadedFile::factsOf(task.path));
    ServiceEntryLook look;
    const std::optional<fileInfo_t> listed = ownUploadListed(task.path, identity, look);
    version.info.size = listed ? listed->size : sent.byteCount();
    const SandboxObject before = SyncDataStore::getInstance()->getFileRecord(toBackslashes(task.path));
    version.info.updateAt = before.id == identity.id ? before.mtime : std::string();
    SyncDataStore::getInstance()->insertFileRecord(version, 0);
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

// An upload's note in the own change table while its request is out and its reply is read: the
// content hash of what is sent tells the engine's own version on the service after a kill.
class UploadNote {
public:
    UploadNote(const std::string& path, const UploadedFile& sent)
    {
        std::vector<OwnChangeRow> rows(1);
        rows[0].kind = "upload";
        rows[0].path = normalPath(path);
        rows[0].sentSize = sent.byteCount();
        rows[0].sentHash = sent.hash();
        seqs_ = OwnChangeTable::insert(rows);
    }
    ~UploadNote() { OwnChangeTable::finish(seqs_, false, 0); }
    UploadNote(const UploadNote&) = delete;
    UploadNote& operator=(const UploadNote&) = delete;

private:
    OwnChangeTable::SeqRange seqs_;
};

enum class UploadGate { Go, Kept, Wait };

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
    if (isDirectory(path))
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
    switch (decide(edit ? Intent::UploadEdit : Intent::UploadNew, row, diskFactsAt(path, row, entry), service)) {
    case Action::Wait:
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

} // namespace

void NetworkManager::endUploadWait()
{
    const std::string path = getUploadPath();
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(endedMutex);
    ++endedWaits[path];
}

void NetworkManager::stopUploadForThreadStop()
{
    NetworkManager* manager = getInstance();
    manager->requestStopUpload();
    manager->endUploadWait();
}

std::string NetworkManager::getUploadPath()
{
    std::lock_guard<std::mutex> lock(uploadMutex);
    return uploadPath;
}

void NetworkManager::setUploadPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(uploadMutex);
    uploadPath = path;
}

std::string NetworkManager::rereadUploadHost()
{
    std::string host = getConfigValue(kUploadHostKey.c_str());
    if (host.empty())
        spdlog::error("update uploadHost failed!");
    std::lock_guard<std::mutex> lock(uploadMutex);
    LoginValues::uploadHost = host;
    return host;
}

void NetworkManager::requestUpload(int* code, SyncTask task)
{
    uploadInProgress.store(true);
    showState(SyncStateSyncing, task.path);
    const std::string localPath = toBackslashes(task.path);
    UploadWait wait{localPath, endedWaitsOf(localPath)};
    if (!pathExists(task.path) || skipLink(localPath) || isUnfilledPlaceholder(task.path) ||
        waitsForConflictCopy(localPath))
        return;
    // Not synced, which is this item's outcome: nothing to try again.
    if (refuseCaseTwin(localPath)) {
        *code = 0;
        return;
    }
    const std::string serverPath = sandboxPathOf(localPath);
    if (serverPath.empty())
        return;
    switch (weighUpload(localPath)) {
    case UploadGate::Kept:
        *code = 0;
        return;
    case UploadGate::Wait:
        return;
    default:
        break;
    }
    HttpClient client;
    prepareClient(client, kUploadSignedPath, rereadUploadHost() + kUploadPath);
    setUploadPath(localPath);
    const std::string text = uploadBody(localPath, serverPath);
    spdlog::info("Upload request: {}", text);
    const UploadedFile sent = UploadedFile::of(task.path);
    const UploadNote note(localPath, sent);
    if (const std::optional<std::string> reply = postUpload(client, text, wait))
        *code = parseUploadResponse(*reply, task, sent);
}

int NetworkManager::parseUploadResponse(const std::string& reply, SyncTask task, const UploadedFile& sent)
{
    const int result = readUploadReply(reply, task, sent);
    if (SyncTaskQueue::isEmpty()) {
        uploadInProgress.store(false);
        setUploadPath({});
    }
    return result;
}

int NetworkManager::readUploadReply(const std::string& reply, SyncTask& task, const UploadedFile& sent)
{
    const nlohmann::json object = qm::parseJsonOrDiscarded(reply);
    if (!object.is_object() || !object.contains("code") || !object["code"].is_number_integer()) {
        // Unreadable: a failed upload without a code and without a mark.
        spdlog::error("upload response: {}", reply);
        return -1;
    }
    // "data" means something only with code 0: a held or refused upload is read whatever it holds.
    const std::int64_t code = replyCode(object);
    const std::string message = replyMessage(object);
    if (code == kHeldCode) {
        showState(SyncStatePaused, task.path);
        spdlog::error("upload response: {}", message);
        return kHeldCode;
    }
    if (code != 0)
        return refusedUpload(task.path, message, static_cast<int>(code));
    const std::optional<UploadedIdentity> identity = uploadedIdentity(object);
    if (!identity) {
        spdlog::error("upload response: {}", reply);
        return -1;
    }
    if (identity->id == 0)
        return refusedUpload(task.path, message, -1);
    if (!idFitsFile(identity->id, toBackslashes(task.path))) {
        CloudFiles::markNotSupported(task.path, 0, message, kRefusedIcon);
        return -1;
    }
    setUploadPath({});
    if (!pathExists(task.path)) {
        dropLeftBehind(task, *identity);
        return 0;
    }
    SyncTask uploaded = task;
    const UploadedFile now = UploadedFile::factsOf(task.path);
    uploaded.info = uploadedRecord(task.path, identity->id, identity->etag, now);
    // The mark is made only while the file is the one the service read (its bytes, and its USN
    // then).
    if (!sent.unchanged(now) || !sent.holdsSentBytes(task.path, identity->etag) ||
        !SyncFileHandler::applyUploadResult(uploaded, sent.usn())) {
        // Changed while the service read it or since: what the service holds is not what the disk holds.
        spdlog::info("The file changed during its upload and is uploaded again. {}", task.path);
        recordSentVersion(task, *identity, sent);
        SyncTaskQueue::push(task);
    }
    return 0;
}

void NetworkManager::requestStopUpload()
{
    std::string host;
    std::string localPath;
    {
        std::lock_guard<std::mutex> lock(uploadMutex);
        host = LoginValues::uploadHost;
        localPath = uploadPath;
    }
    HttpClient client;
    prepareClient(client, kStopSignedPath, host + kStopPath);
    // Unlike the upload, a stop has nothing to wait for: a silent service must not hold the
    // stopping thread.
    applyStallBound(client);
    const std::string serverPath = sandboxPathOf(localPath);
    if (serverPath.empty())
        return;
    const std::string text = syncDiskBody({{"absPath", localPath}, {"sandboxPath", serverPath}});
    const bool completed = client.post(text, kConnectTimeoutMs);
    spdlog::info("Stop upload: {}", text);
    if (!completed || client.responseCode() != 200) {
        spdlog::error("Stop upload failed.{}", failureReason(client));
        return;
    }
    showState(SyncStatePaused, localPath);
}

} // namespace qm
