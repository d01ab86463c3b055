// JSON from outside the program, parsed with a bound on the nesting of arrays and objects, so
// that no later walk, copy or serialisation of the document can run out of stack.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

constexpr std::size_t kMaxJsonDepth = 512;

// The byte offset at which the text's arrays and objects nest deeper than kMaxJsonDepth, or
// std::string_view::npos when they never do. Brackets inside strings do not count; a text that
// is no JSON at all is left to the parser.
std::size_t jsonDepthExceededAt(std::string_view text);

// The text parsed; throws nlohmann::json::parse_error for a syntax error and for nesting deeper
// than kMaxJsonDepth.
nlohmann::json parseJson(std::string_view text);

// The text parsed; a discarded value for a syntax error or nesting deeper than kMaxJsonDepth.
nlohmann::json parseJsonOrDiscarded(std::string_view text);

} // namespace qm
