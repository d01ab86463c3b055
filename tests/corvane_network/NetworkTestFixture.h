// Fixtures of the network tests: each test gets its own machine, login values and a host
// configuration that point at a loopback HTTPS server whose CA both transports trust the way
// the program finds it (libcurl: "cacert.pem" in the cppPath folder; Qt: the machine's trusted
// roots), and a fresh network manager on a real Qt event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Corvane/src/network/NetworkManager.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/localcloud/server/RawServer.h"
#include "tests/support/TestMachine.h"

namespace qmtest {

// 37 characters, shared with the server through the machine root's settings.
inline const std::string kTestSalt = "0123456789abcdefghijklmnopqrstuvwxyz!";

class NetworkClientTest : public MachineTest {
protected:
    struct ClientSeed {
        std::string baseUrl;     // also the usage-statistics host
        std::string hostConfig;  // the "allHostConfig" text
        std::string cppPath;     // Windows form, ending with a backslash
        std::string token;
    };

    // Writes the salt and the adapters into the machine root.
    static void prepareMachine();
    // Loads the login values and makes the manager.
    void startClient();
    // prepareMachine, brevanConfig and the host configuration from `seed`, then startClient.
    void seedClient(const ClientSeed& seed);
    // prepareMachine, the outer client's own seeding from a running local cloud (as after a
    // login), then startClient.
    void seedFromCloud(const qm::localcloud::LocalCloud& cloud);
    void TearDown() override;

    // Runs the event loop until `done` holds or `limitMs` passed; returns `done`'s last answer.
    static bool processEventsUntil(const std::function<bool()>& done, int limitMs = 10000);
    // Runs the event loop for a while (to see that nothing more arrives).
    static void processEventsFor(int ms);

    qm::NetworkManager* manager = nullptr;
};

// For fixtures with a machine of their own: the salt and the adapters in the machine root; the
// outer client's own seeding from a running local cloud (as after a login); and the end of what
// a started client leaves behind (the manager, the signature sources, the stall bound).
void prepareClientMachine();
void seedLoginFromCloud(const qm::localcloud::LocalCloud& cloud);
void stopClient();

// A raw server with handlers of the test's own.
class NetworkTest : public NetworkClientTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves a JSON text at a path of the server.
    void serveJson(const std::string& path, const std::string& body);

    std::unique_ptr<qm::localcloud::RawServer> server;
};

} // namespace qmtest
