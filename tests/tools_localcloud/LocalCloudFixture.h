// Each test gets its own machine with a signature salt in its settings, a local cloud started
// in-process on it, and HTTP clients that trust the cloud's CA the way the program finds it.
#pragma once

#include <memory>
#include <string>

#include "CommonPart/http/HttpClient.h"
#include "tests/support/TestMachine.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace qmtest {

// 37 characters, as the service expects.
inline constexpr const char* kTestSalt = "Zq7#pL2@vN9!xR4$mK8%wT3^bH6&cY1*dF5(e";

// Puts the test salt into the machine's settings, and takes any salt of the environment away
// (it would win over the settings).
void useTestSalt();

class LocalCloudTest : public MachineTest {
protected:
    void SetUp() override;

    // The common headers of a signed request, in the client's order, signed for signedPath
    // with the given salt (time 1700000000, random 12345).
    struct Signing {
        std::string signedPath;
        std::string salt = kTestSalt;
        std::string token; // empty: the cloud's account token
        bool withSignature = true;
    };
    std::unique_ptr<HttpClient> signedClient(const Signing& signing) const;
    // A signed GET of the endpoint at path (signed for that path) with a query.
    std::unique_ptr<HttpClient> signedGet(const std::string& path, const std::string& query = {}) const;

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
};

} // namespace qmtest
