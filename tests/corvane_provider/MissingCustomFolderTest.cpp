// A custom sync folder whose local folder was removed or moved away while the program was
// stopped: the user is told (one line, and the window's error state with the folder at every
// start), and nothing of it goes, neither on the service nor in the file records.
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "platform/paths/PathMapping.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_provider/ProviderFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using providertest::ProviderTest;

// kWork is the custom folder's local path, outside kCache. kToldLine ends with it, so countLines
// matches only the notice about this folder.
const std::string kWork = "C:\\Users\\u\\Work";
const std::string kToldLine = "The local folder of a custom sync folder is missing: it is not synced until it is back, "
                              "and nothing of it is deleted on the service. " + kWork;

// Polls every 10 ms, up to 6000 times (about a minute), then checks once more. A condition that
// turns true during the last sleep still counts, so the result is the final check and not a
// timeout flag.
bool waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 6000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// A line counts once if it holds the text anywhere as a substring, so a line holding it twice
// still adds one.
int countLines(const qmtest::LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const qmtest::LogLine& line : log.lines())
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// The sync states the window was sent, as (state, text).
class ShownStates {
public:
    // The lambda runs on whichever thread emits the signal, because of Qt::DirectConnection. That
    // is why every access to states_ locks mutex_. States are kept in the order they arrive.
    ShownStates()
    {
        qm::SignalStation* station = qm::SignalStation::getInstance();
        connection_ = QObject::connect(
            station, &qm::SignalStation::signalsChangeSyncStateUI, station,
            [this](enumSyncStateType state, QString text) {
                std::lock_guard<std::mutex> lock(mutex_);
                states_.emplace_back(state, text.toStdString());
            },
            Qt::DirectConnection);
    }
    // Disconnecting stops the lambda, which captures this, from running after the object is gone.
    // Copying is deleted for the same reason: a copy would share a connection that points at the
    // original.
    ~ShownStates() { QObject::disconnect(connection_); }
    ShownStates(const ShownStates&) = delete;
    ShownStates& operator=(const ShownStates&) = delete;

    // True once any idle state has arrived since construction or the last clear().
    bool passEnded() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : states_)
            if (entry.first == SyncStateIdle)
                return true;
        return false;
    }
    // The states sent after the start's pass ended (the last idle state).
    std::vector<std::pair<int, std::string>> afterThePass() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<int, std::string>> after;
        // Each idle state empties the result, so only the states after the last idle remain. For
        // example, [Error, Idle, Error(kWork)] gives [Error(kWork)]. With no idle state at all,
        // every recorded state is returned.
        for (const auto& [state, text] : states_) {
            if (state == SyncStateIdle)
                after.clear();
            else
                after.emplace_back(state, text);
        }
        return after;
    }
    // Scans every state since the last clear(), including those sent before the pass ended.
    bool holdsError() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : states_)
            if (entry.first == SyncStateError)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> states_;
    QMetaObject::Connection connection_;
};

} // namespace

TEST_F(ProviderTest, ACustomFolderGoneWhileStoppedIsToldOnceShownAtEachStartAndKeptWhole)
{
    // The service holds /Work with kept.txt. Locally the folder exists and is registered as the
    // sync root with suffix "Work", so the first start syncs it as a custom root.
    addSyncFolder("Work");
    ASSERT_TRUE(cloud->tree().add(user, "/Work/kept.txt", 0, "the service's bytes\n").has_value());
    itemfiles::makeFolder(kWork);
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan-Work", utf8ToWide(kWork)));
    qm::Brevan* brevan = qm::Brevan::getInstance();
    struct Case {
        const char* what;
        std::string how; // the shell's command on the folder's Linux path
    };
    // Both commands work on the Linux form of kWork and leave nothing at it: one deletes the
    // folder, the other renames it to a sibling ending in ".moved".
    const std::string linuxWork = standin::toLinuxPathUtf8(kWork);
    const Case cases[] = {
        {"rm -rf", "rm -rf '" + linuxWork + "'"},
        {"mv elsewhere", "mv '" + linuxWork + "' '" + linuxWork + ".moved'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder there: synced, with nothing to tell (a loss told before is forgotten).
        itemfiles::makeFolder(kWork);
        qmtest::LogCapture log;
        ShownStates shown;
        ASSERT_TRUE(brevan->initProvider(utf8ToWide(kCache), false));
        ASSERT_TRUE(waitUntil([&] { return shown.passEnded(); }));
        EXPECT_TRUE(waitUntil([] { return qm::SyncFileHandler::getPlaceholderFileId(kWork + "\\kept.txt") != 0; }));
        // On failure, prints the states sent after the pass, to show which error appeared.
        EXPECT_FALSE(shown.holdsError()) << testing::PrintToString(shown.afterThePass());
        ASSERT_TRUE(brevan->stopProvider());
        // Cleared after the first stop, so the count below covers only the two starts that follow
        // the removal.
        log.clear();

        // std::system returns 0 only when the shell command succeeded, so a failed rm or mv stops
        // the case here.
        ASSERT_EQ(std::system(c.how.c_str()), 0);
        // Two starts: the error state must appear at each one, while the log line must appear only
        // once across both.
        for (int start = 0; start < 2; ++start) {
            // Cleared so that passEnded waits for this start's own idle state and not the previous
            // start's.
            shown.clear();
            ASSERT_TRUE(brevan->initProvider(utf8ToWide(kCache), false));
            // The expected entry is the error state whose text is exactly kWork.
            const std::pair<int, std::string> told{SyncStateError, kWork};
            // Because afterThePass drops everything before the last idle, the error counts only if
            // it is sent after this start's pass ends.
            EXPECT_TRUE(waitUntil([&] {
                const auto after = shown.afterThePass();
                return shown.passEnded() && std::find(after.begin(), after.end(), told) != after.end();
            }))
                << "start " << start << ": " << testing::PrintToString(shown.afterThePass());
            ASSERT_TRUE(brevan->stopProvider());
        }
        // Two starts but a single line, as the assertion message states.
        EXPECT_EQ(countLines(log, kToldLine), 1) << "told once, not at each start";
        EXPECT_EQ(countLines(log, "path does not exist"), 0);
        EXPECT_EQ(countLines(log, "Path is not dir."), 0);
        // No start may recreate the folder; its sandbox tables and sync root registration must
        // remain.
        EXPECT_FALSE(pathExists(kWork)) << "the folder is not made again";
        EXPECT_TRUE(sandboxTablesExist(kWork)) << "its records are kept";
        EXPECT_EQ(WindowsShellExtensions().getSyncRootBySuffix(L"Work"), utf8ToWide(kWork));
        const auto kept = cloud->tree().find(user, "/Work/kept.txt");
        EXPECT_TRUE(kept.has_value()) << "nothing of it is deleted on the service";
        EXPECT_TRUE(cloud->tree().find(user, "/Work").has_value());
        // No request in the whole case may hit the file delete endpoint.
        for (const auto& record : cloud->requests())
            EXPECT_NE(record.request.path, qm::localcloud::kFileDeletePath);
    }

}
