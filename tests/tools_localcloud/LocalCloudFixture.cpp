/*
 * Sets up each local cloud test and builds its clients. SetUp writes the test salt to the settings
 * before the cloud starts, then stores the cloud's cppPath in a newly created config table.
 * signedClient adds the common headers in a fixed order, and the auth-key header only when a
 * signature is wanted. signedGet adds a GET of the path signed for that same path.
 */
#include "tests/tools_localcloud/LocalCloudFixture.h"

#include <cstdlib>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "platform/machine/MachineRoot.h"
#include "tools/localcloud/cloud/Signature.h"

namespace qmtest {

void useTestSalt()
{
    ::unsetenv(kSignatureSalt.environmentVariable());
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"signatureSalt", kTestSalt}}));
}

void LocalCloudTest::SetUp()
{
    useTestSalt();
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    // The table must exist before the value below can be written to it.
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue(kCppPathKey.c_str(), cloud->cppPath().c_str()));
}

std::unique_ptr<HttpClient> LocalCloudTest::signedClient(const Signing& signing) const
{
    auto client = std::make_unique<HttpClient>();
    client->addHeader("app-version", "1.0.0");
    if (signing.withSignature) {
        // The fixed time and random make the signature reproducible, so tests can compute the same
        // value.
        client->addHeader("auth-key", qm::localcloud::expectedSignature("1700000000", "12345", signing.signedPath, "pc",
                                                                        "1.0.0", signing.salt));
    }
    client->addHeader("platform", "pc");
    client->addHeader("LoginUuid", "00-11-22-33-44-55");
    // An empty token in Signing falls back to the cloud's account token.
    client->addHeader("Authorization", signing.token.empty() ? cloud->account().token : signing.token);
    client->addHeader("Content-Type", "application/json");
    return client;
}

std::unique_ptr<HttpClient> LocalCloudTest::signedGet(const std::string& path, const std::string& query) const
{
    auto client = signedClient({path, kTestSalt, "", true});
    client->get(cloud->url(path + query), 30000);
    return client;
}

} // namespace qmtest
