// The messages of the project's tools on standard error, with their exit codes: 2 for a wrong
// command line (with the usage text), 1 for a failure.
#pragma once

#include <string>

namespace qm::tools {

int usageError(const char* tool, const std::string& message, const char* usage);
int failure(const char* tool, const std::string& message);

} // namespace qm::tools
