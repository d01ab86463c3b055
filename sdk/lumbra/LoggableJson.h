// JSON arguments as a log line may show them: no secret value ever reaches the log.
#pragma once

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::sdk {

// Masks, at any depth, the value of every member whose name is a secret's ("token",
// "password", ...) and the "value" of every {"key": secret name, "value": ...} pair as "***".
// True when something was masked.
bool maskSecrets(nlohmann::json& value);
// The text with its secrets masked; unchanged when it holds none (or is empty); "***" for a
// text that does not parse, since a secret may stand anywhere in it.
std::string loggableJson(const std::string& text);
// The parser's message without the piece of the input that it quotes ("last read: '...'").
std::string loggableParseError(const std::exception& error);

} // namespace qm::sdk
