#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "tests/common_http/HttpTestFixture.h"

using qmtest::HttpClientTest;
using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;
using qmtest::TestMachine;

// The bundle is the configured text with "cacert.pem" glued on: a folder stored without its
// trailing backslash names a file beside the folder.
TEST_F(HttpClientTest, CaBundleIsTheConfiguredFolderTextPlusCacertPem)
{
    server->on("GET", "/x", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    ASSERT_TRUE(setConfigValue(kCppPathKey.c_str(), "C:\\ProgramData\\certs"));

    auto glued = makeClient();
    EXPECT_FALSE(glued->get(server->url("/x"), 30000));
    EXPECT_NE(glued->lastResult(), CURLE_OK);

    TestMachine::writeFile(linuxPath("C:\\ProgramData\\certscacert.pem"), server->caPem());
    auto found = makeClient();
    EXPECT_TRUE(found->get(server->url("/x"), 30000)) << found->errorMessage();
    EXPECT_EQ(found->responseBody(), "ok");
}
