/*
 * Sets up and tears down the first-use tests on top of the provider fixture, and gives helpers
 * that drive the first-use dialog singleton: filling its folder field, running it with a start
 * press, and counting the local cloud's folder-check requests. From SetUp on, each usage event
 * code the network manager signals is appended to events_, so usageEvents lists them in order.
 * TearDown closes what a test left visible and destroys both window singletons, so the next test
 * gets fresh ones.
 */
#include "tests/corvane_firstuse/FirstUseFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace firstusetest {

void FirstUseTest::SetUp()
{
    qmtest::ensureQtApplication();
    ProviderTest::SetUp();
    // As at the program's start: the station, and with it the windows, made on this thread
    // before any worker runs.
    qm::SignalStation::getInstance();
    QObject::connect(manager, &qm::NetworkManager::signalUmengPointData, manager,
                     [this](std::string eventCode, std::string, std::string) { events_.push_back(eventCode); });
}

void FirstUseTest::TearDown()
{
    // Visible windows a test left behind are closed before the singletons go, and deferred deletes
    // are flushed so each singleton is really gone before the next test.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            top->close();
    FirstUseWindow::destroyInstance();
    IntroduceWindow::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProviderTest::TearDown();
}

void FirstUseTest::chooseFolder(const QString& folder)
{
    dialog()->findChild<QLineEdit*>("le_cachePath")->setText(folder);
}

int FirstUseTest::runAndStart()
{
    qmtest::ModalDriver start("pb_startUse");
    return dialog()->execWithFadeIn();
}

size_t FirstUseTest::checkRequests() const
{
    size_t count = 0;
    // Only requests to the folder-check path count; other requests to the cloud are ignored.
    for (const auto& request : cloud->requests())
        if (request.request.path == qm::localcloud::kCheckSyncDirPath)
            ++count;
    return count;
}

} // namespace firstusetest
