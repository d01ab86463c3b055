// qmfilter: the machine's file-system filter (see FilterService.h and Partner.h). The stand-in
// starts it; a second one started at the same time finds the lock taken and ends.
// Its log is filter/filter.log in the machine root, its state (pid, running or why it cannot
// run) filter/state.json.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/filter/qmfilter/FilterService.h"
#include "platform/filter/qmfilter/Partner.h"
#include "platform/machine/HolderLock.h"
#include "platform/machine/MachineRoot.h"

namespace {

// The filter lock of the machine root, held for the life of the filter pair; -1 when another
// filter has it.
int takeLock()
{
    const int fd = ::open(standin::filterFile(standin::kFilterLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && !standin::takeHolderLock(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The log is opened inside the filter's folder as it is now, through a descriptor of it: the
// log library makes missing folders, which would make a machine removed meanwhile again.
void logToFile()
{
    const int folder = ::open(standin::filterFile("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    try {
        auto logger = spdlog::basic_logger_mt(
            "qmfilter", "/proc/self/fd/" + std::to_string(folder) + "/" + standin::kFilterLogName);
        logger->flush_on(spdlog::level::info);
        spdlog::set_default_logger(logger);
    } catch (const std::exception&) {
    }
    ::close(folder);
}

} // namespace

// qmfilter <machine root>: the first worker. qmfilter <machine root> worker|keeper <partner pid>
// <link> <lock> <group> <recorder>: a process of the pair started by the other (Partner.h).
int main(int argc, char** argv)
{
    if ((argc != 2 && argc != 8) || argv[1][0] != '/')
        return 2;
    ::setenv(standin::kMachineRootVariable, argv[1], 1);
    // A filter started for a machine already removed has nothing to serve, and must not make
    // its root again (its log's folder would, and so would the first look for the root once
    // the machine is removed while the filter starts): its folder is made below the root or it
    // ends.
    if (!standin::adoptExistingMachineRoot() || !standin::makeMachineFolders("filter", 0700))
        return 0;
    std::signal(SIGPIPE, SIG_IGN);
    // The pair's processes start each other: none waits for the other's end.
    std::signal(SIGCHLD, SIG_IGN);
    standin::HeldDescriptors held;
    if (argc == 2) {
        held.lock = takeLock();
        if (held.lock < 0)
            return 0;
        logToFile();
        standin::FilterService service(standin::machineRoot(), held);
        return service.run();
    }
    pid_t partner = 0;
    int link = -1;
    if (!standin::parsePartnerArguments(argc, argv, partner, link, held))
        return 2;
    logToFile();
    const std::string role = argv[2];
    if (role == "keeper")
        return standin::runKeeper(standin::machineRoot(), held, partner, link);
    if (role != "worker")
        return 2;
    standin::FilterService service(standin::machineRoot(), held);
    service.adoptKeeper(partner, link);
    return service.run();
}
