// The sync program's application pipe, played by a server thread: one client at a time, every
// received line recorded, and a scripted answer to each menu query. The default script answers
// as the program does for a path in the sync root. Faults are methods; the destructor stops the
// server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace qmtest {

class AppPipeDouble {
public:
    AppPipeDouble();
    ~AppPipeDouble();
    AppPipeDouble(const AppPipeDouble&) = delete;
    AppPipeDouble& operator=(const AppPipeDouble&) = delete;

    // The bytes sent once a "GET_MENU_ITEMS:" line has arrived (UTF-8, line feeds included).
    void setReply(const std::string& bytes);
    // Each reply byte in a write of its own.
    void replyInSingleBytes();
    // After the reply, the connection is closed at once (no waiting for the client).
    void closeAfterReply();
    // Never answers; the connection stays open until the client leaves.
    void keepSilent();
    // Sends bytes without a line feed until the client leaves.
    void sendEndlessly();
    // Waits this long after each received line before handling it (lets a second client queue).
    void delayEachLine(std::chrono::milliseconds delay);

    // Every line received so far (UTF-8, without the line feed), oldest first.
    std::vector<std::string> lines() const;
    // Waits until at least count lines have arrived; false after the time-out.
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeOut) const;
    // Connections accepted so far.
    int connections() const { return connections_; }

private:
    void serve();
    void serveClient();
    void answer();
    bool write(const std::string& bytes);

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::string reply_;
    bool singleBytes_ = false;
    bool closeAfterReply_ = false;
    bool silent_ = false;
    bool endless_ = false;
    std::chrono::milliseconds lineDelay_{0};
};

} // namespace qmtest
