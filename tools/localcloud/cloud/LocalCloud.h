// The local cloud service: the REST endpoints of the sync disk over loopback HTTPS, with the
// request signature and login token checked, its state in a data folder (SQLite), a request
// log, and a loopback HTTP control interface for tests and the localcloud sub-commands.
// At start it makes (or reuses from its data folder) a CA and a server certificate and writes
// the CA as "cacert.pem" into the cppPath folder and into the machine's "trusted-roots.pem".
// Tests start it in-process; the localcloud program runs the same class.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/localcloud/cloud/CloudFigures.h"
#include "tools/localcloud/cloud/CloudStore.h"
#include "tools/localcloud/cloud/CloudTree.h"
#include "tools/localcloud/cloud/RequestLog.h"
#include "tools/localcloud/cloud/SyncDiskSwitches.h"
#include "tools/localcloud/server/Fault.h"
#include "tools/localcloud/wss/WssServer.h"

namespace qm::localcloud {

// Where the CA goes unless told otherwise: the outer client's folder of its C++ data, in the
// Windows form the login value "cppPath" takes (ending with a backslash).
inline constexpr const char* kDefaultCppPath = "C:\\Program Files\\Halvory\\cpp\\";

struct LocalCloudOptions {
    // Linux folder of the state, certificates and request log; empty: "localcloud" in the
    // machine root.
    std::string dataFolder;
    // 0: a free port.
    unsigned short port = 0;
    bool control = true;
    unsigned short controlPort = 0;
    unsigned short wssPort = 0;
    std::string cppPath = kDefaultCppPath;
};

class LocalCloud {
public:
    explicit LocalCloud(LocalCloudOptions options = {});
    ~LocalCloud();
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // False when it could not start (data folder, certificates, ports); the reason is logged.
    bool running() const;
    // "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    std::string url(const std::string& target) const;
    // "http://127.0.0.1:<control port>"; empty without the control interface.
    std::string controlUrl() const;
    const std::string& dataFolder() const;
    const std::string& cppPath() const;
    const std::string& caPem() const;
    Account account() const;
    // The "allHostConfig" document for this service.
    nlohmann::json hostConfiguration() const;
    // What a client needs to log in: addresses, account, cppPath ("service.json" in the data
    // folder has the same without the token).
    nlohmann::json info() const;

    CloudStore& store();
    CloudTree& tree();
    // The notification channel ("wsHost" in info()); push() sends a message to every client.
    // Must not be called when the service did not start.
    WssServer& wss();
    void push(const nlohmann::json& message);
    CloudFigures& figures();
    SyncDiskSwitches& switches();

    // Every request so far, whole (the file "requests.jsonl" has them masked).
    std::vector<RequestRecord> requests() const;
    std::string requestLogPath() const;
    // Forgets the requests held in the process (a long run's memory); the file keeps them.
    void forgetRequests();
    // Waits (bounded) until `count` requests of that path have arrived; false at the limit.
    bool waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds limit) const;
    // HTTPS connections the service accepted so far (the notification channel not counted).
    size_t acceptedConnections() const;

    // Faults per endpoint (empty method: every method), cleared all at once.
    void setFault(const std::string& method, const std::string& path, const Fault& fault);
    void clearFaults();
    // New connections (HTTPS and WSS) get a certificate that the CA did not sign.
    void setInvalidTls(bool invalid);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm::localcloud
