// The shell event log of the machine: effects that only Explorer or the desktop could show
// (change notifications, Explorer restarts, shell executions, message boxes) are appended to
// "shell-events.jsonl" in the machine root, one JSON object per line, so tests and tools can
// see them.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// Appends one event; the line is written with a single write, so lines of several processes
// do not mix. False when the log cannot be written.
bool recordShellEvent(const nlohmann::json& event);

// Every event recorded so far, oldest first; lines that are not JSON objects are skipped.
std::vector<nlohmann::json> readShellEvents();

} // namespace standin
