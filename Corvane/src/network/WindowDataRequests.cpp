// The asynchronous data requests of the sync space window: traffic, space, folder search,
// history and history search.
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <spdlog/spdlog.h>

#include "CommonPart/database/HostConfig.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestFailure.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/TransferLimits.h"

namespace qm {

namespace {

// The reply's bytes as a JSON object; false, with `prefix` + the reason logged, when the
// request failed or the bytes are not a JSON object.
bool readReplyObject(QNetworkReply* reply, const char* prefix, QJsonObject& object)
{
    // A failed request or bytes that are not a JSON object return false. An object whose "code" is
    // not 0 is logged indented but still returns true, so callers go on to use its "data". A
    // missing "code" reads as 0.
    if (reply->error() != QNetworkReply::NoError) {
        spdlog::error("{}{}", prefix, failureReason(*reply));
        return false;
    }
    const QByteArray bytes = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        spdlog::error("{}{}", prefix, bytes.toStdString());
        return false;
    }
    object = document.object();
    if (object.value("code").toInt() != 0)
        spdlog::error("{}{}", prefix, document.toJson(QJsonDocument::Indented).toStdString());
    return true;
}

// A figure of the "data" object as a signed number, so that -1 (no limit) stays -1.
std::int64_t dataFigure(const QJsonObject& object, const char* name)
{
    // A missing "data" or member reads as 0; "total": -1 gives -1.
    return object.value("data").toObject().value(name).toVariant().toLongLong();
}

QString pageQuery(std::uint64_t page)
{
    // Page 3 gives "page=3&pageSize=50"; the page size is fixed at 50.
    return "page=" + QString::number(page) + "&pageSize=50";
}

// The search text percent-encoded as a query value, so '&', '#', '=' and '+' reach the service
// as text.
QString searchQuery(std::uint64_t page, const std::string& text)
{
    // Text "a&b" on page 2 gives "?searchData=a%26b&page=2&pageSize=50".
    return "?searchData=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text))) + "&"
        + pageQuery(page);
}

} // namespace

// Signs with signedPath, takes the host address for apiName from the cloud storage group and
// appends the query as given. The returned reply is deleted by the caller's finished handler.
QNetworkReply* NetworkManager::getSigned(const char* signedPath, const char* apiName, const QString& query)
{
    QNetworkRequest request;
    setRequestHeaders(request, makeAuthKey(signedPath));
    const QString url = QString::fromStdString(peekHostApiByName(kCloudStorageDiskGroup, apiName)) + query;
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    applyStallBound(request);
    return networkAccessManager->get(request);
}

void NetworkManager::requestSyncFlow()
{
    QNetworkReply* reply = getSigned(kTrafficSignedPath, "syncFlow", QString());
    spdlog::info("Request sync flow: {}", reply->url().toString().toStdString());
    // Queued, so onSyncFlowReply runs later from the event loop, never inside the emission of
    // finished.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSyncFlowReply(reply); }, Qt::QueuedConnection);
}

void NetworkManager::onSyncFlowReply(QNetworkReply* reply)
{
    // deleteLater keeps the reply alive until this handler has returned.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        spdlog::error("Request sync flow failed.{}", failureReason(*reply));
        return;
    }
    // peek leaves the bytes unread, so readReplyObject's readAll below still gets the whole body.
    const QByteArray bytes = reply->peek(reply->bytesAvailable());
    spdlog::info("Sync flow response: {}", bytes.toStdString());
    if (bytes.isEmpty()) {
        spdlog::error("Bytes is empty.");
        return;
    }
    QJsonObject object;
    if (readReplyObject(reply, "SyncFlow response: ", object))
        emit signalSyncFlow(dataFigure(object, "total"), dataFigure(object, "useTraffic"));
}

void NetworkManager::requestSyncSpace()
{
    QNetworkReply* reply = getSigned(kSpaceSignedPath, "syncSpace", QString());
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSyncSpaceReply(reply); }, Qt::QueuedConnection);
}

void NetworkManager::onSyncSpaceReply(QNetworkReply* reply)
{
    reply->deleteLater();
    QJsonObject object;
    if (readReplyObject(reply, "SyncSpace response: ", object))
        emit signalSyncSpace(dataFigure(object, "total"), dataFigure(object, "useSpace"));
}

// The signal is a pointer to a member signal taking the "data" object. prefix is kept as a raw
// pointer until the reply finishes; every caller passes a string literal.
void NetworkManager::requestDataObject(const char* signedPath, const char* apiName, const QString& query,
                                       const char* prefix, DataSignal signal)
{
    QNetworkReply* reply = getSigned(signedPath, apiName, query);
    connect(reply, &QNetworkReply::finished, this, [this, reply, prefix, signal] {
        reply->deleteLater();
        QJsonObject object;
        if (readReplyObject(reply, prefix, object))
            emit(this->*signal)(object.value("data").toObject());
    });
}

void NetworkManager::requestSearchSyncFolder(std::uint64_t page, const std::string& text)
{
    // Search queries carry their own "?", unlike the plain history list below.
    requestDataObject(kFileDataSignedPath, "syncFolderList", searchQuery(page, text), "SearchFile response: ",
                      &NetworkManager::signalSearchSyncFolder);
}

void NetworkManager::requestSyncHistoryList(std::uint64_t page)
{
    // The plain history list needs the "?" added here, since pageQuery has none.
    requestDataObject(kFileLogSignedPath, "syncHistoryList", "?" + pageQuery(page), "History response: ",
                      &NetworkManager::signalHistory);
}

void NetworkManager::requestSearchSyncHistory(std::uint64_t page, const std::string& text)
{
    // Uses the same API as the history list; only the added search text and the signal differ.
    requestDataObject(kFileLogSignedPath, "syncHistoryList", searchQuery(page, text), "Search History response: ",
                      &NetworkManager::signalSearchHistory);
}

} // namespace qm
