/*
 * Parses the batch text with the bounded parser, then walks the array and hands each element's key
 * and value text to the visitor. An element that does not fit is logged with its secrets masked
 * and skipped, so it does not stop the elements after it.
 */
#include "sdk/config/ValueBatch.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/text/BoundedJson.h"
#include "sdk/lumbra/LoggableJson.h"

namespace qm::sdk {
namespace {

// A member as text: missing or null is empty; false when it is of another type.
bool memberText(const nlohmann::json& element, const char* name, std::string& out)
{
    const auto it = element.find(name);
    // For {"key":"a"} the value becomes empty and the element is still visited; {"key":1} fails
    // and the element is skipped.
    if (it == element.end() || it->is_null()) {
        out.clear();
        return true;
    }
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// The element is taken by value, so masking secrets changes only the copy that is logged.
void warnSkipped(nlohmann::json element)
{
    maskSecrets(element);
    // The replace error handler keeps a string holding invalid UTF-8 from making dump throw while
    // logging.
    spdlog::warn("setBatchValueToDB: element skipped, {}",
                 element.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

void forEachBatchValue(const std::string& json, const BatchVisitor& visit)
{
    nlohmann::json batch;
    try {
        batch = qm::parseJson(json);
    } catch (const nlohmann::json::exception& error) {
        spdlog::info("setBatchValueToDB: parse json failed, {}, reason: {}", loggableJson(json),
                     loggableParseError(error));
        return;
    }
    // Valid JSON that is an object or a scalar is not a batch, so nothing is visited.
    if (!batch.is_array()) {
        spdlog::warn("setBatchValueToDB: not an array, nothing stored");
        return;
    }
    for (const nlohmann::json& element : batch) {
        std::string key;
        std::string value;
        if (element.is_object() && memberText(element, "key", key) && memberText(element, "value", value))
            visit(key, value);
        else
            warnSkipped(element);
    }
}

} // namespace qm::sdk
