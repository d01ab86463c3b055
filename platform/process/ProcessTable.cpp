#include "platform/process/ProcessTable.h"

#include "platform/machine/MachineRoot.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <climits>
#include <optional>

#include <dirent.h>
#include <unistd.h>

namespace standin {
namespace {

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string programName(DWORD id, const std::string& kernelName)
{
    const std::string proc = "/proc/" + std::to_string(id);
    char target[4096];
    const ssize_t length = ::readlink((proc + "/exe").c_str(), target, sizeof(target) - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return baseName(path);
    }
    const std::string commandLine = readWholeFile(proc + "/cmdline");
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    if (!first.empty())
        return baseName(first);
    return kernelName;
}

// Parent id and kernel name from /proc/<id>/stat ("id (name) state parent ..."); `ended` tells
// a process that has ended but is not reaped yet.
bool readStat(DWORD id, DWORD& parentId, std::string& kernelName, bool* ended = nullptr)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(id) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    kernelName = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(rest >> state >> parent))
        return false;
    parentId = static_cast<DWORD>(parent);
    if (ended != nullptr)
        *ended = state == "Z" || state == "X";
    return true;
}

std::string canonicalRoot(const std::string& root)
{
    if (root.empty())
        return root;
    char resolved[PATH_MAX];
    return ::realpath(root.c_str(), resolved) != nullptr ? std::string(resolved) : root;
}

// The machine root in a process's environment as /proc shows it now: its QM_MACHINE_ROOT as an
// absolute path, empty for the default machine; nullopt when the environment cannot be read
// (another user's process) or is empty (`empty`: a process in the middle of starting, or one
// that has ended).
std::optional<std::string> shownMachineRoot(DWORD id, bool& empty)
{
    empty = false;
    std::ifstream in("/proc/" + std::to_string(id) + "/environ", std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string prefix = std::string(kMachineRootVariable) + "=";
    std::string entry;
    bool any = false;
    while (std::getline(in, entry, '\0')) {
        any = true;
        if (entry.rfind(prefix, 0) == 0)
            return canonicalRoot(entry.substr(prefix.size()));
    }
    empty = !any;
    return any ? std::optional<std::string>(std::string()) : std::nullopt;
}

// Whether the process is between the replacement of its program by an exec and the laying out of
// the new program's arguments and environment: its parent may already have gone on (a spawn
// returns once the exec has replaced the program), while the process shows no environment yet.
// Its stat then gives a living process that is no kernel thread and has no end of environment.
bool settingUpProgram(DWORD id)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(id) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(stat.substr(close + 1));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    // Counted from the state, the third field of the line.
    constexpr size_t kState = 0;
    constexpr size_t kFlags = 6;
    constexpr size_t kEnvironmentEnd = 48;
    constexpr unsigned long kKernelThread = 0x00200000;
    if (fields.size() <= kEnvironmentEnd)
        return false;
    const bool ended = fields[kState] == "Z" || fields[kState] == "X";
    const bool kernelThread = (std::strtoul(fields[kFlags].c_str(), nullptr, 10) & kKernelThread) != 0;
    return !ended && !kernelThread && fields[kEnvironmentEnd] == "0";
}

// The machine root in a process's environment (see shownMachineRoot). A process still setting up
// its program is waited for, a bounded while: until then it would count as its parent's.
std::optional<std::string> environmentMachineRoot(DWORD id)
{
    // This process's own variable may have been set after it started, which its /proc
    // environment does not show.
    if (id == static_cast<DWORD>(::getpid())) {
        const char* own = std::getenv(kMachineRootVariable);
        return canonicalRoot(own != nullptr ? own : "");
    }
    constexpr auto kPause = std::chrono::milliseconds(1);
    constexpr int kPauses = 2000;
    bool empty = false;
    std::optional<std::string> root = shownMachineRoot(id, empty);
    for (int pause = 0; empty && pause < kPauses && settingUpProgram(id); ++pause) {
        std::this_thread::sleep_for(kPause);
        root = shownMachineRoot(id, empty);
    }
    return root;
}

// The machine a process belongs to: the one its environment names, else its parent's (a process
// runs on the machine that started it); nullopt when no ancestor tells.
std::optional<std::string> machineRootOf(DWORD id)
{
    constexpr int kAncestors = 8;
    for (int level = 0; level <= kAncestors && id > 1; ++level) {
        if (auto root = environmentMachineRoot(id))
            return root;
        DWORD parentId = 0;
        std::string kernelName;
        if (!readStat(id, parentId, kernelName))
            return std::nullopt;
        id = parentId;
    }
    return std::nullopt;
}

} // namespace

bool readProcessRecord(DWORD id, ProcessRecord& record)
{
    std::string kernelName;
    DWORD parentId = 0;
    bool ended = false;
    // A process that has ended is no longer listed, even while a handle keeps it unreaped.
    if (id == 0 || !readStat(id, parentId, kernelName, &ended) || ended)
        return false;
    record.id = id;
    record.parentId = parentId;
    record.exeName = programName(id, kernelName);
    return true;
}

std::vector<ProcessRecord> listProcesses()
{
    std::vector<DWORD> ids;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && id > 0 && id <= 0xFFFFFFFFul)
                ids.push_back(static_cast<DWORD>(id));
        }
        ::closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<ProcessRecord> processes;
    processes.reserve(ids.size());
    const std::string ownRoot = *environmentMachineRoot(static_cast<DWORD>(::getpid()));
    for (DWORD id : ids) {
        ProcessRecord record;
        const std::optional<std::string> root = machineRootOf(id);
        const bool onThisMachine = id == static_cast<DWORD>(::getpid()) || !root || *root == ownRoot;
        if (onThisMachine && readProcessRecord(id, record))
            processes.push_back(std::move(record));
    }
    return processes;
}

bool processUserId(DWORD id, unsigned& uid)
{
    std::istringstream status(readWholeFile("/proc/" + std::to_string(id) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        unsigned real = 0;
        unsigned effective = 0;
        if (!(fields >> real >> effective))
            return false;
        uid = effective;
        return true;
    }
    return false;
}

} // namespace standin
