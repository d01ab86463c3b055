// Corvane's start-up run in this process with the argument "showWindow" and a registered sync
// root, against the local cloud. The start-up makes the process's application object, so this
// program holds this one test.
#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/main/Startup.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/TestMachine.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace {

constexpr int kLookAfterMs = 3500;

QLabel* trafficLabel()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QLatin1String(top->metaObject()->className()) == QLatin1String("SyncSpaceWindow") && top->isVisible())
            return top->findChild<QLabel*>("lbFlow");
    return nullptr;
}

// The windows are made, and send their first requests, before the login values are read: the
// service refuses those. The traffic asked for 2 s after the showing is answered and shown.
TEST(ShowWindowStart, FirstRequestsAreRefusedAndTheTrafficFollows)
{
    qmtest::TestMachine machine;
    qmtest::useTestSalt();
    ASSERT_TRUE(standin::setMachineFact(
        "networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}})));
    qm::localcloud::LocalCloud cloud;
    ASSERT_TRUE(cloud.running());
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud.info());
    ASSERT_TRUE(seed.has_value());
    const std::wstring root = L"C:\\Users\\u\\Sync";
    seed->cachePath = "C:\\Users\\u\\Sync";
    ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", root));

    std::atomic<bool> done{false};
    QString shownTraffic;
    bool windowShown = false;
    std::thread looker([&] {
        for (int i = 0; i < 3000 && !done && QCoreApplication::instance() == nullptr; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done || QCoreApplication::instance() == nullptr)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                QTimer::singleShot(kLookAfterMs, [&] {
                    QLabel* label = trafficLabel();
                    windowShown = label != nullptr;
                    shownTraffic = label != nullptr ? label->text() : QString();
                    emit qm::Brevan::getInstance()->signalsQuitApp();
                });
            },
            Qt::QueuedConnection);
    });
    std::string name = "Corvane.exe";
    std::string argument = "showWindow";
    char* argv[] = {name.data(), argument.data(), nullptr};
    int argc = 2;
    EXPECT_EQ(runCorvane(argc, argv), 0);
    done = true;
    looker.join();

    std::vector<int> traffic;
    for (const auto& record : cloud.requests())
        if (record.request.path == qm::localcloud::kTrafficPath)
            traffic.push_back(record.status);
    ASSERT_GE(traffic.size(), 2u);
    EXPECT_EQ(traffic.front(), 401) << "asked for before the login values were read";
    EXPECT_EQ(traffic.back(), 200);
    EXPECT_TRUE(windowShown);
    EXPECT_FALSE(shownTraffic.isEmpty());
}

} // namespace
