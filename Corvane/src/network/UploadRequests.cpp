// The upload service: a new or changed local file is handed over by its local path and its
// server path, and the service fetches it itself; the stop request ends the upload of the last
// file handed over. Both are synchronous libcurl requests on the calling thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/network/UploadRequest.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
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
        spdlog::error("Upload request failed.{} ({})", failureReason(client), wait.path);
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

// A refusal: the file shows the server's message, the line names the file and why ("code 5003"
// or "no id"); the result is passed through.
int refusedUpload(const std::string& path, const std::string& why, const std::string& message, int result)
{
    CloudFiles::markNotSupported(path, 0, message, kRefusedIcon);
    spdlog::error("Upload refused, {}: {} ({})", why, message, path);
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

// An upload's note in the own change table while its request is out and its reply is read: the
// content hash of what is sent tells the engine's own version on the service after a kill.
OwnChangeTable::SeqRange noteUpload(const std::string& path, const UploadedFile& sent)
{
    std::vector<OwnChangeRow> rows(1);
    rows[0].kind = "upload";
    rows[0].path = normalPath(path);
    rows[0].sentSize = sent.byteCount();
    rows[0].sentHash = sent.hash();
    return OwnChangeTable::insert(rows);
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

UploadRequest::UploadRequest(const SyncTask& task)
    : task_(task), localPath_(toBackslashes(task.path))
{
    uploadInProgress.store(true);
    showState(SyncStateSyncing, task.path);
    ended_ = endedWaitsOf(localPath_);
}

UploadRequest::~UploadRequest()
{
    if (replied_ && SyncTaskQueue::isEmpty()) {
        uploadInProgress.store(false);
        NetworkManager::getInstance()->setUploadPath({});
    }
    if (note_)
        OwnChangeTable::finish(*note_, false, 0);
}

std::string UploadRequest::serverPath() const
{
    return sandboxPathOf(localPath_);
}

std::optional<UploadRequest::Reply> UploadRequest::send(const std::string& serverPath)
{
    NetworkManager* manager = NetworkManager::getInstance();
    UploadWait wait{localPath_, ended_};
    HttpClient client;
    prepareClient(client, kUploadSignedPath, manager->rereadUploadHost() + kUploadPath);
    manager->setUploadPath(localPath_);
    const std::string text = uploadBody(localPath_, serverPath);
    spdlog::info("Upload request: {}", text);
    sent_ = UploadedFile::of(task_.path);
    note_ = noteUpload(localPath_, sent_);
    const std::optional<std::string> reply = postUpload(client, text, wait);
    if (!reply)
        return std::nullopt;
    replied_ = true;
    return readReply(*reply);
}

UploadRequest::Reply UploadRequest::readReply(const std::string& reply)
{
    const nlohmann::json object = qm::parseJsonOrDiscarded(reply);
    if (!object.is_object() || !object.contains("code") || !object["code"].is_number_integer()) {
        // Unreadable: a failed upload without a code and without a mark.
        spdlog::error("upload response: {}", reply);
        return Reply{};
    }
    // "data" means something only with code 0: a held or refused upload is read whatever it holds.
    const std::int64_t code = replyCode(object);
    const std::string message = replyMessage(object);
    if (code == kHeldCode) {
        showState(SyncStatePaused, task_.path);
        spdlog::error("upload response: {}", message);
        return Reply{kHeldCode, {}};
    }
    if (code != 0)
        return Reply{refusedUpload(task_.path, "code " + std::to_string(code), message, static_cast<int>(code)), {}};
    const std::optional<UploadedIdentity> identity = uploadedIdentity(object);
    if (!identity) {
        spdlog::error("upload response: {}", reply);
        return Reply{};
    }
    if (identity->id == 0)
        return Reply{refusedUpload(task_.path, "no id", message, -1), {}};
    if (!idFitsFile(identity->id, toBackslashes(task_.path))) {
        CloudFiles::markNotSupported(task_.path, 0, message, kRefusedIcon);
        return Reply{};
    }
    NetworkManager::getInstance()->setUploadPath({});
    spdlog::info("Uploaded, id {} version {}: {}", identity->id, identity->etag, task_.path);
    return Reply{0, *identity};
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
