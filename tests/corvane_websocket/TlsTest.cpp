// The channel's TLS: the CA bundle beside the configured cppPath, and a peer whose certificate
// chains to a trusted CA but does not name the host of wsHost is refused.
#include <gtest/gtest.h>

#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/websocket/WebSocketManager.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(CaBundlePathTest, OneSeparatorBeforeTheFileName)
{
    struct Case {
        std::string cppPath;
        std::string bundle;
    } cases[] = {
        {"C:\\Program Files\\Halvory\\cpp\\", "C:\\Program Files\\Halvory\\cpp\\cacert.pem"},
        {"C:\\Program Files\\Halvory\\cpp", "C:\\Program Files\\Halvory\\cpp\\cacert.pem"},
        {"C:/data/", "C:/data/cacert.pem"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::WebSocketManager::caBundlePath(c.cppPath), c.bundle) << c.cppPath;
}

class TlsTest : public wstest::WebSocketTest {};

TEST_F(TlsTest, ACertificateForAnotherNameIsRefused)
{
    qmtest::LogCapture log;
    // "127.1" reaches 127.0.0.1, but the certificate names only 127.0.0.1 and localhost.
    const std::string port = std::to_string(cloud->wss().port());
    LoginValues::wsHost = "127.1:" + port;
    startChannel();
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::err, "websocket failed. "); }));
    EXPECT_EQ(cloud->wss().handshakes().size(), 0u);
    ASSERT_TRUE(stopChannel());

    for (const std::string host : {"localhost:", "127.0.0.1:"}) {
        LoginValues::wsHost = host + port;
        startChannel();
        EXPECT_TRUE(waitFor([&] { return cloud->wss().openCount() == 1; })) << host;
        ASSERT_TRUE(stopChannel());
        EXPECT_TRUE(waitFor([&] { return cloud->wss().openCount() == 0; }));
    }
}

} // namespace
