// A machine with the main sync folder (and its sync folder "Docs", id 100) registered, a local
// cloud in-process whose description the outer client's seed turned into the login values, the
// windows and the network manager made on the main thread (a Qt application, offscreen), and
// the task queue empty. The channel runs on the real WebSocket thread when a test starts it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/src/model/SyncTask.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace wstest {

class WebSocketTest : public syncfiletest::SyncFileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The WebSocket thread: started detached; stopped and waited for (bounded).
    void startChannel();
    // The channel, open (bounded wait), and the sync task thread that carries out its pushes.
    bool startChannelAndTaskThread();
    static bool stopChannel();
    static bool managerExists();
    // Runs the Qt event loop until `done` holds or the limit passed; `done`'s last answer.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The handshakes the server let in so far.
    size_t acceptedHandshakes() const;

    // Takes every queued task, in order.
    static std::vector<SyncTask> takeQueued();
    // Hands a frame's payload to a manager that is not connected, on the test's thread.
    static void deliver(const std::string& payload);
    static void deliver(const nlohmann::json& message) { deliver(message.dump()); }
    // A push entry with every member set.
    static nlohmann::json entry(const std::string& newPath, std::int64_t fileId, int type = 0, int sign = 0,
                                const std::string& oldPath = {});
    static nlohmann::json push(const std::string& type, const std::vector<nlohmann::json>& entries);
    // A control request to the cloud; its reply (null when it failed).
    nlohmann::json control(const std::string& path, const nlohmann::json& body) const;

    static const std::string kMac;
    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    bool channelStarted = false;
};

} // namespace wstest
