// Runs a shell command line and takes what it writes to standard output.
#pragma once

#include <string>

namespace qmtest {

// The command's exit code (-1 when it could not start or did not exit normally); output holds
// all it wrote to standard output.
int runCommand(const std::string& command, std::string& output);

// The text as one word of a shell command line (in single quotes).
std::string shellQuoted(const std::string& text);

} // namespace qmtest
