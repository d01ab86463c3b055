/*
 * Sets up the singleton: it registers the string meta types, installs the trusted roots, wires the
 * usage-event and flow-refresh signals, and creates and deletes its network access manager. A flow
 * refresh signal restarts a single-shot timer, so a burst of signals yields one traffic request,
 * two seconds after the last one.
 */
#include "Corvane/src/network/NetworkManager.h"

#include <QNetworkAccessManager>

#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/network/TransferLimits.h"

namespace qm {

namespace {

constexpr int kFlowRefreshDelayMs = 2000;

} // namespace

NetworkManager::NetworkManager()
{
    registerStdStringMetaTypes();
    installTrustedRoots();
    connect(this, &NetworkManager::signalUpdateFlowDateOnce, this, &NetworkManager::slotUpdateSpaceDateTimer);
    connect(this, &NetworkManager::signalUmengPointData, this, &NetworkManager::slotUmengPointData);
    connect(&flowRefreshTimer, &QTimer::timeout, this, &NetworkManager::requestSyncFlow);
    networkAccessManager = new QNetworkAccessManager();
}

NetworkManager::~NetworkManager()
{
    delete networkAccessManager;
}

void NetworkManager::slotUpdateSpaceDateTimer()
{
    flowRefreshTimer.stop();
    flowRefreshTimer.setInterval(kFlowRefreshDelayMs);
    flowRefreshTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the refresh waits the full delay.
    flowRefreshTimer.setTimerType(Qt::PreciseTimer);
    flowRefreshTimer.start();
}

} // namespace qm
