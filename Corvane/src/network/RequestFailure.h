// Why a request of the cloud or upload service failed, for the request's failure line: the
// transport's error, or the status and the service's own message of a refusal. A refused
// login is shown to the user as well, since every later request fails the same way.
#pragma once

#include <string>

class HttpClient;
class QNetworkReply;

namespace qm {

// The status with which the service refuses an expired or unknown login.
inline constexpr int kLoginRefusedStatus = 401;

// What a failure line ends with: the client's error text when the transfer did not complete;
// for a reply with another status than 200, " HTTP " + the status, followed by ": " + the
// reply's "message" when it has one (bounded, one line). Status 401 also shows the refused
// login in the sync space window (SignalStation::signalsLoginRefused), or, while the signature
// salt is missing or unreadable, the missing setting (SignalStation::signalsSettingMissing).
std::string failureReason(HttpClient& client);
// The same for a Qt reply that finished with an error.
std::string failureReason(QNetworkReply& reply);
// Qt's text of a reply's error, which may name the request's address: the address's query (a
// signature, an encrypted reference) is left out.
std::string transportErrorText(const QNetworkReply& reply);

} // namespace qm
