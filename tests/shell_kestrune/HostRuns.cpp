/*
 * Runs the host tool as a child process with the given arguments, dropping its stderr, and keeps
 * each stdout line that parses as a JSON object.
 */
#include "tests/shell_kestrune/HostRuns.h"

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

namespace kestrunetest {

std::vector<nlohmann::json> runHost(const std::string& arguments)
{
    std::string output;
    EXPECT_EQ(qmtest::runCommand("'" + qmtest::toolPath("explorerhost") + "' " + arguments + " 2>/dev/null", output), 0);
    std::vector<nlohmann::json> lines;
    // Only newline-terminated lines are examined, so a final fragment without '\n' is ignored.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const nlohmann::json line = nlohmann::json::parse(output.substr(start, end - start), nullptr, false);
        if (line.is_object())
            lines.push_back(line);
    }
    return lines;
}

} // namespace kestrunetest
