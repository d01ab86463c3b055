#include <QNetworkRequest>
#include <QCryptographicHash>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/http/HttpClient.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/LoginValues.h"

namespace {

// The common headers before the content type, in the order they are set. The version, the
// platform and the token are read from the database for each request.
std::vector<HttpHeader> commonHeaders(const std::string& authKey)
{
    return {
        {"app-version", getConfigValue(kVersionKey.c_str())},
        {"auth-key", authKey},
        {"platform", getConfigValue(kPlatformKey.c_str())},
        {"LoginUuid", LoginValues::macAddress},
        {"Authorization", getConfigValue(kTokenKey.c_str())},
    };
}

const char kJsonContentType[] = "application/json";

} // namespace

namespace qm {

void NetworkManager::setRequestHeaders(QNetworkRequest& request, const std::string& authKey)
{
    for (const HttpHeader& header : commonHeaders(authKey))
        request.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
}

void NetworkManager::setRequestHeaders(HttpClient& client, const std::string& authKey)
{
    for (const HttpHeader& header : commonHeaders(authKey))
        client.addHeader(header.name, header.value);
    client.addHeader("Content-Type", kJsonContentType);
}

std::string NetworkManager::sha256Hex(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace qm
