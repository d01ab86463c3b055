/*
 * Prepares each HTTP test by starting the raw server with the Linux form of the certificate folder
 * and storing the Windows form under the config key the client reads. The client is built last, so
 * it starts with both already in place.
 */
#include "tests/common_http/HttpTestFixture.h"

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "platform/paths/PathMapping.h"

namespace qmtest {

void HttpClientTest::SetUp()
{
    server = std::make_unique<qm::localcloud::RawServer>(linuxPath(kCertFolder));
    ASSERT_TRUE(server->running());
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue(kCppPathKey.c_str(), kCertFolder));
    client = makeClient();
}

std::string HttpClientTest::linuxPath(const std::string& windowsPath) const
{
    return standin::toLinuxPathUtf8(windowsPath);
}

std::unique_ptr<HttpClient> HttpClientTest::makeClient() const
{
    return std::make_unique<HttpClient>();
}

} // namespace qmtest
