// Stopping the channel in every state it can be in: the thread ends, the manager goes, and the
// next start connects again.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/workers/WebSocketThread.h"
#include "tests/corvane_websocket/WebSocketFixture.h"

namespace {

using namespace std::chrono_literals;

// A port that takes connections into its backlog and never answers: a TLS handshake to it
// stays open.
class MuteListener {
public:
    MuteListener()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket_, 8) == 0
            && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~MuteListener() { ::close(socket_); }
    unsigned short port() const { return port_; }

private:
    int socket_ = -1;
    unsigned short port_ = 0;
};

class StopTest : public wstest::WebSocketTest {
protected:
    // A new connection after `before` accepted ones, and it is the only one open.
    bool connectsAgain(size_t before) const
    {
        return waitFor([&] { return acceptedHandshakes() > before && cloud->wss().openCount() == 1; },
                       std::chrono::seconds(20));
    }
    static void stopOnly() { WebSocketThread::getInstance()->stop(); }
};

TEST_F(StopTest, StopOfAThreadThatNeverRanMakesNoManager)
{
    stopOnly();
    stopOnly();
    EXPECT_FALSE(managerExists());
    startChannel();
    EXPECT_TRUE(connectsAgain(0));
}

TEST_F(StopTest, TwoStopsInARowEndTheThreadOnce)
{
    startChannel();
    ASSERT_TRUE(connectsAgain(0));
    stopOnly();
    stopOnly();
    ASSERT_TRUE(stopChannel());
    EXPECT_FALSE(managerExists());
    EXPECT_TRUE(waitFor([&] { return cloud->wss().openCount() == 0; }));
    startChannel();
    EXPECT_TRUE(connectsAgain(1));
}

TEST_F(StopTest, StopWhileConnecting)
{
    MuteListener mute;
    ASSERT_NE(mute.port(), 0);
    const std::string wsHost = LoginValues::wsHost;
    LoginValues::wsHost = "127.0.0.1:" + std::to_string(mute.port());
    startChannel();
    ASSERT_TRUE(waitFor([] { return managerExists(); }));
    std::this_thread::sleep_for(200ms); // the handshake is under way and unanswered
    ASSERT_TRUE(stopChannel());
    LoginValues::wsHost = wsHost;
    startChannel();
    EXPECT_TRUE(connectsAgain(0));
}

TEST_F(StopTest, StartRightAfterStopConnectsAgain)
{
    startChannel();
    ASSERT_TRUE(connectsAgain(0));
    stopOnly();
    startChannel();
    EXPECT_TRUE(connectsAgain(1));
    EXPECT_TRUE(managerExists());
}

TEST_F(StopTest, AHundredQuickCycles)
{
    for (int i = 0; i < 100; ++i) {
        startChannel();
        stopOnly();
    }
    ASSERT_TRUE(stopChannel());
    startChannel();
    EXPECT_TRUE(connectsAgain(acceptedHandshakes()));
    ASSERT_TRUE(stopChannel());
    EXPECT_TRUE(waitFor([&] { return cloud->wss().openCount() == 0; }));
}

} // namespace
