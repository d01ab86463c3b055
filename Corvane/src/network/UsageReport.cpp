// The unsigned usage-statistics report of the windows.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"

namespace qm {

namespace {

// {"eventCode":...,"param":{"otherParam":{"button"?,"page_show"?}}}, members in name order.
std::string usageBody(const std::string& eventCode, const std::string& button, const std::string& pageShow)
{
    // Starting from an empty object makes both empty texts give "otherParam":{} rather than null.
    nlohmann::json other = nlohmann::json::object();
    if (!button.empty())
        other["button"] = button;
    if (!pageShow.empty())
        other["page_show"] = pageShow;
    return nlohmann::json{{"eventCode", eventCode}, {"param", {{"otherParam", other}}}}.dump();
}

// Usage events waiting for their answer at most; beyond them events are dropped.
constexpr int kMaxPendingUsageEvents = 16;

} // namespace

// Posts the event through networkAccessManager without waiting; pendingUsageEvents counts posts
// that have not finished yet.
void NetworkManager::slotUmengPointData(std::string eventCode, std::string button, std::string pageShow)
{
    QNetworkRequest request(
        QUrl(QString::fromStdString(LoginValues::pcHost + "/api/pc/mountDiscMessage/umengPointData")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    applyStallBound(request);
    const std::string body = usageBody(eventCode, button, pageShow);
    // With 16 posts pending, the event is dropped. usageDropLogged lets only the first drop of a
    // run be logged, until any pending reply finishes.
    if (pendingUsageEvents >= kMaxPendingUsageEvents) {
        if (!usageDropLogged)
            spdlog::warn("umengPointData dropped: {} events wait for their answer. {}", kMaxPendingUsageEvents, body);
        usageDropLogged = true;
        return;
    }
    ++pendingUsageEvents;
    spdlog::info("umengPointData request: {}", body);
    QNetworkReply* reply = networkAccessManager->post(request, QByteArray::fromStdString(body));
    // The handler runs in this object's thread and frees one pending slot. deleteLater defers the
    // deletion, so reading the reply afterwards in the same handler still works. A failed reply is
    // not logged.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        --pendingUsageEvents;
        usageDropLogged = false;
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            spdlog::info("umengPointData response: {}", reply->readAll().toStdString());
    });
}

} // namespace qm
