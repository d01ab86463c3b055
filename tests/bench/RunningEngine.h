// The engine as it runs on a connected sync root, for the benchmarks of local changes: the
// monitor, the change handler, the task queue and the sync task thread, with the local cloud
// in-process holding the sync folder "Docs" (the main sync folder is `cache`, the sync folder
// `cache`\Docs). Also the upload request as one keep-alive client sends it, for the baselines.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "CommonPart/http/HttpClient.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "platform/paths/PathMapping.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace qmbench {

inline bool startRunningEngine(qm::localcloud::LocalCloud& cloud, const std::string& cache)
{
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud.info());
    if (!seed)
        return false;
    seed->version = "1.0";
    seed->cachePath = cache;
    qm::client::writeLoginSeed(*seed);
    SyncDataStore::getInstance()->loadLoginInfo();
    qm::NetworkManager::getInstance();
    std::filesystem::create_directories(standin::toLinuxPathUtf8(cache));
    if (FAILED(CloudFiles::registerSyncRoot(cache, false)) || !SRCallBacks::connectSyncRoot(QString::fromStdString(cache)))
        return false;
    SyncDataStore::getInstance()->setCachePath(cache);
    providerRunning.store(true);
    const std::string user = cloud.account().userId;
    const auto docs = cloud.tree().add(user, "/Docs", 1);
    if (!docs || !cloud.tree().setSyncFolder(user, docs->id, true))
        return false;
    fileInfo_t info;
    info.filename = docs->name;
    info.fileId = docs->id;
    info.type = 1;
    info.createAt = docs->createAt;
    info.updateAt = docs->updateAt;
    qm::SyncFileHandler::createSandboxPlaceholder(info);
    if (!DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(cache + "\\Docs")))
        return false;
    SyncTaskThread::getInstance()->start(false);
    SyncFileChangeHandlerThread::getInstance()->start(false);
    MonitorThread::getInstance()->start(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

inline void stopRunningEngine()
{
    MonitorThread::getInstance()->stop();
    SyncFileChangeHandlerThread::getInstance()->stop();
    SyncTaskThread::getInstance()->stop();
    SRCallBacks::disconnectSyncRoot();
    providerRunning.store(false);
}

// The engine's upload request of the item at the path, signed, through the caller's client (one
// client keeps its connection), stored at `serverPath`; false unless the service answered it with
// HTTP 200.
inline bool keepAliveUpload(HttpClient& client, const std::string& path, const std::string& serverPath)
{
    qm::NetworkManager::setRequestHeaders(client, qm::NetworkManager::makeAuthKey("POST/svc/mount/upload"));
    client.setUrl(LoginValues::uploadHost + qm::localcloud::kUploadPath);
    const nlohmann::json body{{"absPath", path}, {"conflict", 2}, {"requestSource", 1}, {"sandboxPath", serverPath}};
    return client.post(qm::syncDiskBody(body), 30000) && client.responseCode() == 200;
}

// Where a bound stores its upload of an item of the sync folder `docs` that the engine has
// uploaded already: the same place below a folder "bound" of that sync folder. The bound's items
// must be new to the service as the engine's were: sent to the engine's places, they would be
// answered by replacing each file under its id and taking each folder as it is, less work than
// making them.
inline std::string boundPlaceOf(const std::string& docs, const std::string& path)
{
    return docs + "\\bound" + path.substr(docs.size());
}

} // namespace qmbench
