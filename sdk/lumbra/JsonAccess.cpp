#include "sdk/lumbra/JsonAccess.h"

#include <spdlog/spdlog.h>

namespace qm::sdk {

std::string getJsonStringOrEmpty(const nlohmann::json& object, const std::string& key)
{
    const auto member = object.find(key);
    if (member == object.end()) {
        spdlog::error("Json value {} is not exist", key);
        return {};
    }
    if (!member->is_string()) {
        spdlog::error("Json value {} is not a string", key);
        return {};
    }
    return member->get<std::string>();
}

} // namespace qm::sdk
