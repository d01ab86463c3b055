// taskkill.exe of the emulated machine: "/F /IM <image name> [/FI "PID ne <id>"]" ends, by
// force, every process of this machine and of this user whose image name matches (letter case
// ignored), except the filtered process and itself. Exit code 0 when it ended at least one,
// 128 when none matched, 1 for arguments it does not take.
#include <cstdio>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

#include "platform/process/ProcessTable.h"
#include "platform/win32.h"

namespace {

constexpr int kEnded = 0;
constexpr int kBadArguments = 1;
constexpr int kNotFound = 128;

struct Request {
    std::string imageName;
    DWORD exceptPid = 0;
};

// "PID ne <id>", the only filter taken.
bool parsePidFilter(const std::string& filter, DWORD& pid)
{
    unsigned long value = 0;
    char rest = 0;
    if (std::sscanf(filter.c_str(), "PID ne %lu%c", &value, &rest) != 1 || value == 0)
        return false;
    pid = static_cast<DWORD>(value);
    return true;
}

bool parseArguments(int argc, char** argv, Request& request)
{
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (strcasecmp(option.c_str(), "/F") == 0) {
            force = true;
        } else if (strcasecmp(option.c_str(), "/IM") == 0 && i + 1 < argc) {
            request.imageName = argv[++i];
        } else if (strcasecmp(option.c_str(), "/FI") == 0 && i + 1 < argc) {
            if (!parsePidFilter(argv[++i], request.exceptPid))
                return false;
        } else {
            return false;
        }
    }
    return force && !request.imageName.empty();
}

bool endProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return false;
    const bool ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

int endMatching(const Request& request)
{
    const DWORD self = GetCurrentProcessId();
    const unsigned ownUser = ::geteuid();
    int ended = 0;
    for (const standin::ProcessRecord& record : standin::listProcesses()) {
        unsigned user = 0;
        if (record.id == self || record.id == request.exceptPid
            || strcasecmp(record.exeName.c_str(), request.imageName.c_str()) != 0
            || !standin::processUserId(record.id, user) || user != ownUser)
            continue;
        if (endProcess(record.id)) {
            std::printf("SUCCESS: The process \"%s\" with PID %u has been terminated.\n", record.exeName.c_str(),
                        static_cast<unsigned>(record.id));
            ++ended;
        }
    }
    if (ended == 0)
        std::fprintf(stderr, "ERROR: The process \"%s\" not found.\n", request.imageName.c_str());
    return ended > 0 ? kEnded : kNotFound;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    if (!parseArguments(argc, argv, request)) {
        std::fprintf(stderr, "ERROR: Invalid argument/option.\n");
        return kBadArguments;
    }
    return endMatching(request);
}
