// Reading members of the JSON texts the outer client hands over.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qm::sdk {

// The member's string value; empty text, with one error line, when the object has no such
// member or the member is no string.
std::string getJsonStringOrEmpty(const nlohmann::json& object, const std::string& key);

} // namespace qm::sdk
