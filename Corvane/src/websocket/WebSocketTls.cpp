#include "Corvane/src/websocket/WebSocketManager.h"

#include <asio/ssl/host_name_verification.hpp>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "Corvane/src/store/LoginValues.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"

namespace qm {
namespace {

// The host part of "host", "host:port" or "[v6]:port".
std::string hostOf(const std::string& hostAndPort)
{
    if (!hostAndPort.empty() && hostAndPort.front() == '[')
        return hostAndPort.substr(1, hostAndPort.find(']') - 1);
    return hostAndPort.substr(0, hostAndPort.find(':'));
}

} // namespace

std::string WebSocketManager::caBundlePath(const std::string& cppPath)
{
    if (!cppPath.empty() && (cppPath.back() == '\\' || cppPath.back() == '/'))
        return cppPath + "cacert.pem";
    return cppPath + "\\cacert.pem";
}

// TLS 1.2 and newer, the peer verified against the machine's trusted roots and the configured
// CA bundle, and its certificate checked for the host name of wsHost. The server name goes out
// with the handshake (the client sets it from the address).
WebSocketManager::TlsContext WebSocketManager::onTlsInit(websocketpp::connection_hdl)
{
    try {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                             | asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        context->set_verify_mode(asio::ssl::verify_peer);
        std::error_code noRoots; // a machine without trusted roots of its own
        context->load_verify_file(standin::machineFile("trusted-roots.pem"), noRoots);
        const std::string bundle = caBundlePath(getConfigValue(kCppPathKey.c_str()));
        context->load_verify_file(standin::toLinuxPathUtf8(bundle));
        context->set_verify_callback(asio::ssl::host_name_verification(hostOf(LoginValues::wsHost)));
        return context;
    } catch (const std::exception& error) {
        spdlog::error("TLS setup error: {}", error.what());
        return TlsContext();
    }
}

} // namespace qm
