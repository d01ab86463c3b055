#include "Corvane/src/network/RequestFailure.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/http/HttpClient.h"
#include "CommonPart/text/BoundedJson.h"
#include "Corvane/src/app/SignalStation.h"

namespace qm {
namespace {

// A service's message longer than this is cut in a failure line.
constexpr size_t kMaxMessageBytes = 300;

// The reply's "message" as one line of at most kMaxMessageBytes (cut before a partial UTF-8
// character); empty when the body is no JSON object with a text "message".
std::string serviceMessage(const std::string& body)
{
    const nlohmann::json reply = parseJsonOrDiscarded(body);
    if (!reply.is_object())
        return {};
    const auto found = reply.find("message");
    if (found == reply.end() || !found->is_string())
        return {};
    std::string message = found->get<std::string>();
    if (message.size() > kMaxMessageBytes) {
        size_t end = kMaxMessageBytes;
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
            --end;
        message.resize(end);
    }
    for (char& c : message) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return message;
}

// A refusal of a request signed without the salt is no expired login: the missing setting is
// shown instead, since no new login mends it.
void showRefusal(SignalStation& station, const std::string& reason)
{
    const std::string saltProblem = kSignatureSalt.problem();
    if (!saltProblem.empty())
        emit station.signalsSettingMissing(QString::fromStdString(saltProblem));
    else
        emit station.signalsLoginRefused(QString::fromStdString(reason));
}

// " HTTP <status>[: <message>]"; a refused login is shown to the user too.
std::string refusalReason(int status, const std::string& body)
{
    const std::string message = serviceMessage(body);
    std::string reason = " HTTP " + std::to_string(status);
    if (!message.empty())
        reason += ": " + message;
    // A request the station's own start-up makes (its windows ask for their first data) finds no
    // station yet: waiting for it there would never end.
    SignalStation* station = SignalStation::madeInstance();
    if (status == kLoginRefusedStatus && station != nullptr)
        showRefusal(*station, reason.substr(1));
    return reason;
}

} // namespace

std::string failureReason(HttpClient& client)
{
    if (client.lastResult() != CURLE_OK) {
        const std::string error = client.errorMessage();
        return error.empty() ? client.lastResultText() : error;
    }
    return refusalReason(client.responseCode(), client.responseBody());
}

std::string transportErrorText(const QNetworkReply& reply)
{
    QString text = reply.errorString();
    const QString bare = reply.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    text.replace(reply.url().toString(), bare);
    text.replace(reply.url().toString(QUrl::FullyEncoded), bare);
    return text.toStdString();
}

std::string failureReason(QNetworkReply& reply)
{
    // Errors below the content errors are the transport's (connection, time-out, proxy), even
    // after a status arrived.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || reply.error() < QNetworkReply::ContentAccessDenied)
        return transportErrorText(reply);
    // Qt's own text of a status names the address, which may carry the request's signature.
    return refusalReason(status.toInt(), reply.peek(reply.bytesAvailable()).toStdString());
}

} // namespace qm
