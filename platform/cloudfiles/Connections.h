// The sync-root connections of this process: the provider's callback table and context, the
// key that names the connection, and the machine-wide mark that the root is connected.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/SyncRoots.h"

namespace standin {

class ControlSocket;

class Connection {
public:
    Connection(LONGLONG key, SyncRootRecord root, LPCVOID context);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    LONGLONG key() const { return key_; }
    const SyncRootRecord& root() const { return root_; }
    LPCVOID context() const { return context_; }
    void setCallback(CF_CALLBACK_TYPE type, CF_CALLBACK callback) { callbacks_[type] = callback; }
    // Null when the provider did not register the type.
    CF_CALLBACK callbackFor(CF_CALLBACK_TYPE type) const;

    // The provider's last valid work on any of its pending requests.
    void noteWork(std::chrono::steady_clock::time_point when);
    std::chrono::steady_clock::time_point lastWork() const;

    // Takes the machine-wide mark of the root; ERROR_CLOUD_FILE_ALREADY_CONNECTED when another
    // connection (of any process) holds it.
    HRESULT claimRoot();
    // Starts the control socket that lets other programs raise requests in this process.
    void startControl();
    void stop();

private:
    LONGLONG key_;
    SyncRootRecord root_;
    LPCVOID context_;
    std::map<DWORD, CF_CALLBACK> callbacks_;
    std::atomic<std::chrono::steady_clock::rep> lastWork_{0};
    int markFd_ = -1;
    std::string markPath_;
    std::unique_ptr<ControlSocket> control_;
};

class Connections {
public:
    static void add(const std::shared_ptr<Connection>& connection);
    static std::shared_ptr<Connection> remove(LONGLONG key);
    static std::shared_ptr<Connection> byKey(LONGLONG key);
    // The connection of the innermost connected root holding the path.
    static std::shared_ptr<Connection> forPath(const std::string& linuxPath);
    static LONGLONG newKey();
};

// The live connections of the machine (any process): root path, process id, control socket.
std::vector<nlohmann::json> machineConnections();
// The live connection of the innermost connected root holding a Linux path (null when none).
nlohmann::json machineConnectionFor(const std::string& linuxPath);
// The same among connections already read.
nlohmann::json connectionFor(const std::vector<nlohmann::json>& connections, const std::string& linuxPath);

} // namespace standin
