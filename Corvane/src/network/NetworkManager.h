// The client of the cloud service's REST interface and of the upload service. Requests that
// workers need run synchronously through libcurl on the calling thread; the window data
// requests run on the main thread's network access manager and deliver their results as
// signals. Both transports carry the same signature and common headers. The sync-disk file
// requests are those of SyncDiskRequests; an upload is an UploadRequest.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/thread/SingletonInstance.h"

class HttpClient;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace qm {

class NetworkManager : public QObject, public SingletonInstance<NetworkManager>, public SyncDiskRequests {
    Q_OBJECT
    friend class SingletonInstance<NetworkManager>;
    // An upload sets and clears the upload path, and reads the service's address again.
    friend class UploadRequest;

public:
    ~NetworkManager() override;

    // A new request signature for the signed path: time "-" random "-" md5 hex.
    static std::string makeAuthKey(const char* path);
    // The six common headers, in order, on either transport.
    static void setRequestHeaders(QNetworkRequest& request, const std::string& authKey);
    static void setRequestHeaders(HttpClient& client, const std::string& authKey);
    static std::string sha256Hex(const std::string& text);

    void requestSyncFlow();
    void requestSyncSpace();
    void requestSyncFolderList();
    // Hands each entry of the first page to the callback; true when the service answered with a
    // list (possibly empty), false when the request or its reply failed.
    bool requestSyncFolderList(const std::function<void(const bool&, const fileInfo_t&)>& callback);
    void requestSearchSyncFolder(std::uint64_t page, const std::string& text);
    void requestSyncHistoryList(std::uint64_t page);
    void requestSearchSyncHistory(std::uint64_t page, const std::string& text);

    // Asks the upload service to stop the upload of the upload path.
    void requestStopUpload();
    // Ends the local wait of the upload of the upload path (when its thread stops); the service
    // is told separately by requestStopUpload.
    void endUploadWait();
    // A stopping reconciliation thread: the stop request, then the end of the local wait.
    static void stopUploadForThreadStop();
    // The local path of the last upload sent; empty when none is outstanding.
    std::string getUploadPath();

signals:
    void signalCancelDownload();
    void signalNotifyPcTaskEnd();
    void signalSyncFlow(int64_t total, int64_t useSpace);
    void signalSyncSpace(int64_t total, int64_t useSpace);
    void signalSyncFolder(std::string json);
    void signalSearchSyncFolder(QJsonObject data);
    void signalHistory(QJsonObject data);
    void signalSearchHistory(QJsonObject data);
    void signalUpdateFlowDateOnce();
    void signalUmengPointData(std::string eventCode, std::string button = std::string(),
                             std::string pageShow = std::string());

public slots:
    void slotUpdateSpaceDateTimer();
    void slotUmengPointData(std::string eventCode, std::string button = std::string(),
                            std::string pageShow = std::string());

private:
    NetworkManager();

    using DataSignal = void (NetworkManager::*)(QJsonObject);
    // A signed GET of the cloud service on the network access manager.
    QNetworkReply* getSigned(const char* signedPath, const char* apiName, const QString& query);
    void requestDataObject(const char* signedPath, const char* apiName, const QString& query, const char* prefix,
                           DataSignal signal);
    void onSyncFlowReply(QNetworkReply* reply);
    void onSyncSpaceReply(QNetworkReply* reply);
    void setUploadPath(const std::string& path);
    // Reads the upload service's address again and keeps it as the one of the last upload.
    std::string rereadUploadHost();

    QNetworkAccessManager* networkAccessManager = nullptr;
    // Guards uploadPath and LoginValues::uploadHost: the uploading thread writes them while a
    // stopping thread reads them.
    std::mutex uploadMutex;
    std::string uploadPath;
    QTimer flowRefreshTimer;
    // Usage events posted and not yet answered (this object's thread only).
    int pendingUsageEvents = 0;
    bool usageDropLogged = false;
};

} // namespace qm
