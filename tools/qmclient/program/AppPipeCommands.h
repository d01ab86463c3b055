// qmclient's side of the sync program's application pipe: one sub-command per command line the
// program understands, each on a connection of its own, printing the replies one a line.
#pragma once

#include <string>

#include "tools/toolsupport/CommandLine.h"

namespace qm::client {

// True when the name is one of the pipe sub-commands.
bool isPipeCommand(const std::string& name);
// Runs it: 0 when the line was sent (and the expected replies read), 1 when the pipe failed,
// 2 for a wrong command line.
int runPipeCommand(const std::string& name, tools::CommandLine& line);
// The usage lines of the pipe sub-commands.
std::string pipeCommandUsage();

} // namespace qm::client
