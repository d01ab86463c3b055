// Each test gets its own machine and a raw local-cloud server whose CA the client is set to trust the
// way the program finds it: "cacert.pem" in the configured folder.
#pragma once

#include <memory>
#include <string>

#include "CommonPart/http/HttpClient.h"
#include "tools/localcloud/server/RawServer.h"
#include "tests/support/TestMachine.h"

namespace qmtest {

class HttpClientTest : public MachineTest {
protected:
    // Windows form of the folder that holds "cacert.pem".
    static constexpr const char* kCertFolder = "C:\\ProgramData\\certs\\";

    void SetUp() override;
    std::string linuxPath(const std::string& windowsPath) const;
    // A client made after the CA and the configured folder are in place.
    std::unique_ptr<HttpClient> makeClient() const;

    std::unique_ptr<qm::localcloud::RawServer> server;
    std::unique_ptr<HttpClient> client;
};

} // namespace qmtest
