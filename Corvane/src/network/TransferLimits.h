// The limits every request of the REST client gets: a transfer that makes no progress for the
// stall bound ends with an error instead of holding its thread, and TLS is verified against
// the machine's trusted roots.
#pragma once

class HttpClient;
class QNetworkRequest;

namespace qm {

inline constexpr long kDefaultStallBoundSeconds = 60;

long stallBoundSeconds();
// Replaces the bound for every later request (tests shorten it).
void setStallBoundSeconds(long seconds);

// The longest wait of the sync folder check for its reply; the check then answers -1.
inline constexpr int kDefaultCheckDirBoundMs = 30000;
int checkDirBoundMs();
// Replaces the bound for every later check (tests shorten it).
void setCheckDirBoundMs(int ms);

// libcurl: less than one byte per second for the bound ends the transfer.
void applyStallBound(HttpClient& client);
// Qt: no bytes moved for the bound ends the transfer.
void applyStallBound(QNetworkRequest& request);

// Makes the certificates of the machine's trusted roots the only authorities of Qt's default
// TLS configuration, with peer verification. False, with one error line, when none can be
// read; every TLS request then fails its verification.
bool installTrustedRoots();

} // namespace qm
