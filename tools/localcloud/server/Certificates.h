// The server's certificates: a CA of its own and a server certificate for 127.0.0.1 and
// localhost signed by it, all as PEM text.
#pragma once

#include <string>

namespace qm::localcloud {

struct ServerCertificates {
    std::string caPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// A fresh CA and a server certificate it signed. Empty texts when OpenSSL fails.
ServerCertificates makeCertificates();

// The certificates kept in a Linux folder ("ca.pem", "server.pem", "server-key.pem"), made and
// written there first when any is missing or unreadable. Empty texts on failure.
ServerCertificates loadOrMakeCertificates(const std::string& folder);

// Writes a CA's PEM text to a Linux path, making its folders first.
bool writeCaFile(const std::string& path, const std::string& pem);

} // namespace qm::localcloud
