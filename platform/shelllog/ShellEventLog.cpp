/*
 * Keeps the shell event log as a JSON Lines file in the machine root: recordShellEvent appends one
 * serialized object per call, and readShellEvents parses the file back line by line.
 */
#include "platform/shelllog/ShellEventLog.h"

#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {
constexpr const char* kLogName = "shell-events.jsonl";
}

bool recordShellEvent(const nlohmann::json& event)
{
    // The compact dump replaces invalid UTF-8 instead of throwing, so any event string serializes;
    // the trailing newline makes each event exactly one line.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // O_APPEND puts each write at the current end even with several writers; a new file is created
    // readable and writable by the owner only.
    const int fd = ::open(machineFile(kLogName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

std::vector<nlohmann::json> readShellEvents()
{
    std::vector<nlohmann::json> events;
    std::ifstream in(machineFile(kLogName));
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions yields a discarded value for a bad line, which is_object
        // rejects, so a torn or corrupt line is skipped.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object())
            events.push_back(std::move(event));
    }
    return events;
}

} // namespace standin
