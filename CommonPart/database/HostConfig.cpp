/*
 * Reads the host configuration JSON afresh from the host configuration database on each call and
 * answers two look-ups: a backup domain picked by selectDomain plus an offset, and an interface
 * address under interfaceapi. The raw text is kept beside the parsed document so every parse
 * failure can be logged with what was read. The helpers walk the document without throwing:
 * missing members come back as null or false.
 */
#include "CommonPart/database/HostConfig.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/text/BoundedJson.h"

namespace {

nlohmann::json readHostConfig(std::string& text)
{
    // The host database's own path is itself a brevanConfig value, so each call makes two reads.
    text = getHostConfigValue(kAllHostConfigKey, getConfigValue(kHostConfigDbPathKey.c_str()));
    return qm::parseJsonOrDiscarded(text);
}

// selectDomain as a 32-bit integer; false when it is missing, not a number or out of range.
bool readSelectDomain(const nlohmann::json& document, std::int64_t& select)
{
    if (!document.is_object())
        return false;
    const auto member = document.find("selectDomain");
    if (member == document.end() || !member->is_number())
        return false;
    if (member->is_number_float()) {
        const double value = member->get<double>();
        // The negated range test also rejects NaN, which fails both comparisons.
        if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()))
            return false;
        // The cast truncates toward zero: 2.7 becomes 2 and -0.5 becomes 0.
        select = static_cast<std::int32_t>(value);
        return true;
    }
    select = static_cast<std::int32_t>(member->get<std::int64_t>());
    return true;
}

// Tolerates a null or non-object parent so calls can be chained, as peekHostApiByName does three
// deep.
const nlohmann::json* objectMember(const nlohmann::json* object, const std::string& name)
{
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto member = object->find(name);
    return member != object->end() ? &*member : nullptr;
}

} // namespace

std::pair<int, std::string> peekHostDomain(int offset)
{
    std::string text;
    const nlohmann::json document = readHostConfig(text);
    std::int64_t select = 0;
    if (!readSelectDomain(document, select)) {
        spdlog::error("peekHostDomain: parse host config failed, {}", text);
        return {-2, std::string()};
    }
    const nlohmann::json* domains = objectMember(&document, "backupDomain");
    // A missing backupDomain is not a parse failure: it counts as an empty list, so every index
    // answers -1.
    if (domains != nullptr && !domains->is_array()) {
        spdlog::error("peekHostDomain: parse host config failed, {}", text);
        return {-2, std::string()};
    }
    // The sum is taken in 64 bits so a large offset cannot overflow int. For example, selectDomain
    // 1 with three domains: offset 1 gives index 2, a domain; offset 2 gives index 3, -1.
    const std::int64_t index = select + offset;
    const std::size_t count = domains != nullptr ? domains->size() : 0;
    // The negative check comes first because the unsigned cast would turn -1 into a huge value.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count)
        return {-1, std::string()};
    const nlohmann::json& domain = (*domains)[static_cast<std::size_t>(index)];
    if (!domain.is_string()) {
        spdlog::error("peekHostDomain: parse host config failed, {}", text);
        return {-2, std::string()};
    }
    return {0, domain.get<std::string>()};
}

std::string peekHostApiByName(const std::string& group, const std::string& apiName)
{
    std::string text;
    const nlohmann::json document = readHostConfig(text);
    const nlohmann::json* address =
        objectMember(objectMember(objectMember(&document, "interfaceapi"), group), apiName);
    if (address == nullptr || !address->is_string()) {
        spdlog::error("peekHostApiByName: parse host config failed, {}", text);
        return std::string();
    }
    const std::string result = address->get<std::string>();
    // An empty address is logged but still returned, so callers cannot tell it from a missing
    // entry.
    if (result.empty())
        spdlog::error("Host api is empty.{},{}", group, apiName);
    return result;
}
