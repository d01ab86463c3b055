// The sync space window against real parts: a machine with the main sync folder (and "Docs",
// id 100) registered, the local cloud in-process on its own threads, the network manager,
// station, task queue and provider of the program, Qt offscreen (or Xvfb). Each test seeds the
// cloud and then makes a fresh window, whose construction sends the first requests.
#pragma once

#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tools/localcloud/cloud/RequestLog.h"
#include "ui_SyncSpaceWindow.h"

namespace syncspacetest {

class SyncSpaceTest : public wstest::WebSocketTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh window on the current cloud; its first requests have gone out.
    SyncSpaceWindow* makeWindow();
    SyncSpaceWindow* window() const { return window_; }
    const Ui_SyncSpaceWindow& form() const { return window_->form(); }

    // Cloud state.
    std::string user() const;
    // A sync folder of the top level; its cloud id.
    std::int64_t addSyncFolder(const std::string& name, bool locked = false);
    void addHistory(const std::string& name, const std::string& path, const std::string& operation, int type = 0,
                    const std::string& time = "2024-01-01 10:00:00");

    // A folder of the user's choice made a custom sync root, with a server folder of its name.
    std::int64_t startCustomRoot(const std::string& folder);
    // The custom sync root registered for a folder name; empty when none is.
    static std::string customRoot(const std::string& name);

    // The requests of one endpoint so far, in order.
    std::vector<qm::localcloud::RequestRecord> requestsTo(const std::string& path) const;
    // The usage events the cloud received, as "code/button/page", sorted (they travel in
    // parallel, so their order of arrival is not the order of sending).
    std::vector<std::string> usageEvents() const;
    // Runs the loop for a while (to let a debounce or a queued reply pass).
    static void settle(int milliseconds);
    // Types the text into the edit key by key.
    static void typeInto(QWidget* edit, const QString& text);

private:
    SyncSpaceWindow* window_ = nullptr;
};

} // namespace syncspacetest
