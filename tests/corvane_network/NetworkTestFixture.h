// Each test gets its own machine, a loopback HTTPS server whose CA both transports trust the
// way the program finds it (libcurl: "cacert.pem" in the configured folder; Qt: the machine's
// trusted roots), login values and a host configuration that point at the server, and a fresh
// network manager on a real Qt event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Corvane/src/network/NetworkManager.h"
#include "tools/localcloud/server/RawServer.h"
#include "tests/support/TestMachine.h"

namespace qmtest {

// 37 characters, shared with the server through the machine root's settings.
inline const std::string kTestSalt = "0123456789abcdefghijklmnopqrstuvwxyz!";

class NetworkTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds or `limitMs` passed; returns `done`'s last answer.
    static bool processEventsUntil(const std::function<bool()>& done, int limitMs = 10000);
    // Runs the event loop for a while (to see that nothing more arrives).
    static void processEventsFor(int ms);

    // Serves a JSON text at a path of the server.
    void serveJson(const std::string& path, const std::string& body);

    std::unique_ptr<qm::localcloud::RawServer> server;
    qm::NetworkManager* manager = nullptr;
};

} // namespace qmtest
