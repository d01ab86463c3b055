// Certificates made at test time: a CA of its own and a server certificate for 127.0.0.1 and
// localhost signed by it, all as PEM text.
#pragma once

#include <string>

namespace qmtest {

struct TestCertificates {
    std::string caPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// A fresh CA and a server certificate it signed. Empty texts when OpenSSL fails.
TestCertificates makeTestCertificates();

} // namespace qmtest
