// qmfilter <machine root>: the machine's file-system filter process (see FilterService.h). The
// stand-in starts it; a second one started at the same time finds the lock taken and ends.
// Its log is filter/filter.log in the machine root, its state (pid, running or why it cannot
// run) filter/state.json.
#include <csignal>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/filter/qmfilter/FilterService.h"
#include "platform/machine/MachineRoot.h"

namespace {

// Holds the filter lock of the machine root for the life of the process; false when another
// filter has it.
bool takeLock()
{
    const int fd = ::open(standin::filterFile(standin::kFilterLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void logToFile()
{
    try {
        auto logger = spdlog::basic_logger_mt("qmfilter", standin::filterFile(standin::kFilterLogName));
        logger->flush_on(spdlog::level::info);
        spdlog::set_default_logger(logger);
    } catch (const std::exception&) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] != '/')
        return 2;
    ::setenv(standin::kMachineRootVariable, argv[1], 1);
    std::signal(SIGPIPE, SIG_IGN);
    standin::makeLinuxFolders(standin::filterFile(""), 0700);
    if (!takeLock())
        return 0;
    logToFile();
    standin::FilterService service(standin::machineRoot());
    return service.run();
}
