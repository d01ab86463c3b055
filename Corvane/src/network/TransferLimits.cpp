/*
 * Holds the process-wide stall and check bounds in atomics, so one thread can replace them while
 * request threads read them. It applies the stall bound to libcurl and Qt requests and installs
 * the trusted roots as Qt's default TLS authorities.
 */
#include "Corvane/src/network/TransferLimits.h"

#include <atomic>

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <spdlog/spdlog.h>

#include "CommonPart/http/HttpClient.h"
#include "platform/machine/MachineRoot.h"

namespace {

std::atomic<long> stallBound{qm::kDefaultStallBoundSeconds};
std::atomic<int> checkDirBound{qm::kDefaultCheckDirBoundMs};

} // namespace

namespace qm {

long stallBoundSeconds()
{
    return stallBound.load();
}

void setStallBoundSeconds(long seconds)
{
    stallBound.store(seconds);
}

int checkDirBoundMs()
{
    return checkDirBound.load();
}

void setCheckDirBoundMs(int ms)
{
    checkDirBound.store(ms);
}

void applyStallBound(HttpClient& client)
{
    // With a floor of 1 byte/s, libcurl aborts a transfer that stays below it for the bound (60 s
    // by default).
    client.setLongOption(CURLOPT_LOW_SPEED_LIMIT, 1);
    client.setLongOption(CURLOPT_LOW_SPEED_TIME, stallBoundSeconds());
}

void applyStallBound(QNetworkRequest& request)
{
    // Qt takes milliseconds, so 60 s becomes 60000.
    request.setTransferTimeout(static_cast<int>(stallBoundSeconds() * 1000));
}

bool installTrustedRoots()
{
    // The stand-in keeps the machine's certificate store as one PEM file in the machine root.
    const QString path = QString::fromStdString(standin::machineFile("trusted-roots.pem"));
    const QList<QSslCertificate> roots = QSslCertificate::fromPath(path, QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(roots);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Installed even when empty, replacing any earlier authorities, so no other certificate store
    // is consulted.
    QSslConfiguration::setDefaultConfiguration(configuration);
    if (roots.isEmpty())
        spdlog::error("No trusted root certificates in {}", path.toStdString());
    return !roots.isEmpty();
}

} // namespace qm
