/*
 * Test fixture that drives the sync space window against the in-process local cloud. SetUp drains
 * the first window's requests. makeWindow replaces the singleton window and wires it to the signal
 * station, and the helpers seed the cloud's tree and history, read back its request log and pump
 * the Qt loop. Every request check goes through requestsTo, which filters the cloud's log by
 * endpoint path; usageEvents builds on it. window_ stays null until makeWindow runs, so window()
 * and form() are only usable after it.
 */
#include "tests/corvane_syncspace/SyncSpaceFixture.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace syncspacetest {

void SyncSpaceTest::SetUp()
{
    WebSocketTest::SetUp();
    // Made once per program, on the main thread; each new window is connected to it below.
    qm::SignalStation::getInstance();
    // Any window still alive is dropped here, so the only window a test works with is the one its
    // makeWindow builds.
    SyncSpaceWindow::destroyInstance();
    // The first window's traffic and history requests leave once the loop runs: let them go
    // now, so that each test sees only what its own window asks.
    EXPECT_TRUE(waitFor([this] {
        // Both endpoints must show at least one request before the log counts as drained; one
        // without the other keeps waiting.
        return !requestsTo(qm::localcloud::kTrafficPath).empty() && !requestsTo(qm::localcloud::kHistoryPath).empty();
    }));
    // A further 100 ms of loop lets the replies to those requests be handled before the test
    // starts seeding.
    settle(100);
}

void SyncSpaceTest::TearDown()
{
    SyncSpaceWindow::destroyInstance();
    // Events left pending by the window's destruction are run here, before the base fixture takes
    // the cloud and sockets down.
    QApplication::processEvents();
    WebSocketTest::TearDown();
}

SyncSpaceWindow* SyncSpaceTest::makeWindow()
{
    SyncSpaceWindow::destroyInstance();
    // getInstance after destroyInstance builds a new window; its construction sends the first
    // requests to the cloud as it stands now.
    window_ = SyncSpaceWindow::getInstance();
    // These connections are made again for each window: Qt drops a receiver's connections when it
    // is destroyed, so the previous window's are gone.
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI, window_,
                     &SyncSpaceWindow::signalSyncStateChange);
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsLoginRefused, window_,
                     &SyncSpaceWindow::slotLoginRefused);
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsSettingMissing, window_,
                     &SyncSpaceWindow::slotSettingMissing);
    return window_;
}

std::string SyncSpaceTest::user() const
{
    return cloud->account().userId;
}

std::int64_t SyncSpaceTest::addSyncFolder(const std::string& name, bool locked)
{
    auto item = cloud->tree().add(user(), "/" + name, 1);
    EXPECT_TRUE(item.has_value()) << name;
    // Returns 0 when the tree refused the path; the expectation above has already failed the test
    // by then.
    if (!item)
        return 0;
    EXPECT_TRUE(cloud->tree().setSyncFolder(user(), item->id, true, locked));
    return item->id;
}

void SyncSpaceTest::addHistory(const std::string& name, const std::string& path, const std::string& operation,
                               int type, const std::string& time)
{
    EXPECT_TRUE(cloud->figures().addHistory(user(), {0, 7, name, path, operation, 1, type, time}));
}

std::int64_t SyncSpaceTest::startCustomRoot(const std::string& folder)
{
    // The name is the text after the last backslash, e.g. "C:\\x\\Mine" gives "Mine"; with no
    // backslash rfind gives npos, npos + 1 wraps to 0, and the whole string is used.
    const std::string name = folder.substr(folder.rfind('\\') + 1);
    itemfiles::makeFolder(folder);
    EXPECT_TRUE(qm::Brevan::getInstance()->startCustomSyncDir(folder, -1, true));
    // The shell must now report this exact folder as the root registered for that name, before the
    // server folder of the same name is looked up.
    EXPECT_EQ(customRoot(name), folder);
    auto made = cloud->tree().find(user(), "/" + name);
    EXPECT_TRUE(made.has_value());
    return made ? made->id : 0;
}

std::string SyncSpaceTest::customRoot(const std::string& name)
{
    // The shell lookup takes and returns wide strings, so the name goes in as UTF-16 and the
    // result comes back as UTF-8; per the header, no registration yields an empty result.
    return wideToUtf8(WindowsShellExtensions().getSyncRootBySuffix(utf8ToWide(name)));
}

std::vector<qm::localcloud::RequestRecord> SyncSpaceTest::requestsTo(const std::string& path) const
{
    std::vector<qm::localcloud::RequestRecord> found;
    // Records are copied in log order, so the result keeps the order in which the cloud received
    // them.
    for (auto& record : cloud->requests()) {
        if (record.request.path == path)
            found.push_back(record);
    }
    return found;
}

std::vector<std::string> SyncSpaceTest::usageEvents() const
{
    std::vector<std::string> events;
    for (const auto& record : requestsTo(qm::localcloud::kUsagePath)) {
        // Parsing with exceptions off: a body that is not JSON gives a non-object, and the
        // otherParam lookup is skipped.
        const nlohmann::json body = nlohmann::json::parse(record.request.body, nullptr, false);
        const nlohmann::json other = body.is_object() ? body["param"]["otherParam"] : nlohmann::json();
        // A field that is absent becomes an empty segment, so an event with no button reads as
        // "E//P".
        events.push_back(body.value("eventCode", "") + "/" + other.value("button", "") + "/" +
                         other.value("page_show", ""));
    }
    std::sort(events.begin(), events.end());
    return events;
}

void SyncSpaceTest::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // The loop runs in slices of at most 10 ms until the time has passed, so timers and queued
    // replies fire meanwhile.
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void SyncSpaceTest::typeInto(QWidget* edit, const QString& text)
{
    for (const QChar character : text) {
        // Key code 0 with only text set: the edit sees typed characters, one event per character,
        // sent synchronously.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(edit, &press);
    }
}

} // namespace syncspacetest
