/*
 * Scans the text once for bracket depth before parsing, so that deeply nested input fails before
 * the parser builds anything.
 */
#include "CommonPart/text/BoundedJson.h"

#include <string>

namespace qm {

std::size_t jsonDepthExceededAt(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // An escaped character inside a string, such as \", neither ends the string nor counts
            // as a bracket.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

nlohmann::json parseJson(std::string_view text)
{
    const std::size_t deep = jsonDepthExceededAt(text);
    if (deep != std::string_view::npos)
        throw nlohmann::json::parse_error::create(
            101, deep + 1, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    return nlohmann::json::parse(text);
}

nlohmann::json parseJsonOrDiscarded(std::string_view text)
{
    if (jsonDepthExceededAt(text) != std::string_view::npos)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace qm
