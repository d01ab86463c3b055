// explorerhost run as a process of its own on the test's machine.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrunetest {

// Its JSON lines, parsed (lines of other output, the module's console log, are skipped).
std::vector<nlohmann::json> runHost(const std::string& arguments);

} // namespace kestrunetest
