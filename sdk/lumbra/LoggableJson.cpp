#include "sdk/lumbra/LoggableJson.h"

#include "CommonPart/database/SecretMask.h"
#include "CommonPart/text/BoundedJson.h"

namespace qm::sdk {
namespace {

constexpr const char* kMasked = "***";

// A {"key": name, "value": ...} pair: its "key" member holds a name, not a secret.
bool isPair(const nlohmann::json& object)
{
    const auto key = object.find("key");
    return key != object.end() && key->is_string() && object.contains("value");
}

} // namespace

bool maskSecrets(nlohmann::json& value)
{
    bool masked = false;
    if (value.is_array()) {
        for (auto& element : value)
            masked = maskSecrets(element) || masked;
        return masked;
    }
    if (!value.is_object())
        return false;
    const bool pair = isPair(value);
    const bool secretPair = pair && qm::db::isSecretKey(value["key"].get<std::string>());
    for (auto it = value.begin(); it != value.end(); ++it) {
        const bool name = pair && it.key() == "key";
        if (!name && (qm::db::isSecretKey(it.key()) || (secretPair && it.key() == "value"))) {
            it.value() = kMasked;
            masked = true;
        } else if (!name) {
            masked = maskSecrets(it.value()) || masked;
        }
    }
    return masked;
}

std::string loggableJson(const std::string& text)
{
    if (text.empty())
        return text;
    nlohmann::json value = qm::parseJsonOrDiscarded(text);
    if (value.is_discarded())
        return kMasked;
    return maskSecrets(value) ? value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : text;
}

std::string loggableParseError(const std::exception& error)
{
    const std::string message = error.what();
    const std::size_t quoted = message.find("; last read: '");
    if (quoted == std::string::npos)
        return message;
    const std::size_t expected = message.rfind("'; expected ");
    if (expected == std::string::npos || expected < quoted)
        return message.substr(0, quoted);
    return message.substr(0, quoted) + message.substr(expected + 1);
}

} // namespace qm::sdk
