/*
 * Runs a command through popen, collecting its standard output in 512-byte chunks until end of
 * file, and quotes text as one shell word.
 */
#include "tests/support/RunCommand.h"

#include <cstdio>

#include <sys/wait.h>

namespace qmtest {

int runCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, read);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code, so it also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace qmtest
