/*
 * Writes "tool: message" to standard error and returns the exit code: 2 with the usage line
 * appended, 1 without it.
 */
#include "tools/toolsupport/ToolMessages.h"

#include <iostream>

namespace qm::tools {

int usageError(const char* tool, const std::string& message, const char* usage)
{
    std::cerr << tool << ": " << message << "\n" << "usage: " << usage << "\n";
    return 2;
}

int failure(const char* tool, const std::string& message)
{
    std::cerr << tool << ": " << message << "\n";
    return 1;
}

} // namespace qm::tools
