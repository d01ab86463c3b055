// Asking the server whether a local folder may become a sync folder. The reply is awaited in a
// local event loop, bounded by the check bound: a service that does not answer in time gives
// -1 like one that answered nothing.
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <spdlog/spdlog.h>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"

namespace qm {
namespace {

constexpr const char* kCheckDirSignedPath = "/api/restful/goapi/v1/sync-disk/check/sync-dir";
constexpr int kNoAnswer = -1;
constexpr int kInsideBackup = 6001;

struct CheckResult {
    int code = kNoAnswer;
    std::string message;
};

// A folder of the service's automatic backup that contains the folder or lies inside it.
bool overlapsBackup(const QJsonObject& object, const std::string& folder)
{
    for (const QJsonValue& value : object.value("data").toObject().value("backupDiskDirList").toArray()) {
        const std::string backup = value.toString().toStdString();
        if (!backup.empty() && (isSubPathOf(backup, folder) || isSubPathOf(folder, backup)))
            return true;
    }
    return false;
}

// The reply's code and message. Empty bytes, a "Not Found" page, anything but a JSON object
// with a numeric "code" give -1.
CheckResult readCheckReply(const QByteArray& bytes, const std::string& folder)
{
    CheckResult result;
    if (bytes.isEmpty() || bytes.contains("Not Found"))
        return result;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value("code").isDouble())
        result.code = object.value("code").toInt();
    if (object.contains("message"))
        result.message = object.value("message").toString().toStdString();
    if (result.code == 0 && object.contains("data") && overlapsBackup(object, folder))
        result.code = kInsideBackup;
    return result;
}

QNetworkRequest checkRequest(const std::string& folderName)
{
    QNetworkRequest request;
    NetworkManager::setRequestHeaders(request, NetworkManager::makeAuthKey(kCheckDirSignedPath));
    request.setRawHeader("mac-addr", QByteArray::fromStdString(LoginValues::macAddress));
    // The name is percent-encoded so that '&', '#', '+' and '=' reach the service as text.
    const QString url = QString::fromStdString(peekHostApiByName(kCloudStorageDiskGroup, "syncCheckDir"))
        + "?dirName=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(folderName)));
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    applyStallBound(request);
    return request;
}

} // namespace

void SyncDiskRequests::requestSyncCheckDir(const std::string& path,
                                           const std::function<void(const int&, const std::string&)>& callback)
{
    const std::string folder = toBackslashes(path);
    QEventLoop loop;
    QNetworkAccessManager access;
    const QNetworkRequest request = checkRequest(getFileName(folder));
    spdlog::info("Check syncDir request: {}", request.url().toString().toStdString());
    QNetworkReply* reply = access.get(request);
    bool answered = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        if (answered)
            return;
        answered = true;
        const QByteArray bytes = reply->error() == QNetworkReply::OperationCanceledError ? QByteArray() : reply->readAll();
        const CheckResult result = readCheckReply(bytes, folder);
        if (result.code != 0)
            spdlog::error("{}", bytes.toStdString());
        callback(result.code, result.message);
        reply->deleteLater();
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, reply, &QNetworkReply::abort);
    bound.start(checkDirBoundMs());
    if (!answered)
        loop.exec();
}

} // namespace qm
