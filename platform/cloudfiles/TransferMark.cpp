#include "platform/cloudfiles/TransferMark.h"

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace standin {
namespace {

// The start time of a running process from /proc/<pid>/stat (field 22); 0 when the process is
// gone or has ended and waits to be reaped.
unsigned long long startTimeOf(long long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return 0;
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return 0;
    // Fields 4 to 21 lie between the state and the start time.
    std::string skipped;
    for (int field = 4; field <= 21; ++field)
        fields >> skipped;
    unsigned long long started = 0;
    return fields >> started ? started : 0;
}

} // namespace

TransferMark markOfThisProcess(const timespec& writeTime)
{
    TransferMark mark;
    mark.pid = static_cast<long long>(::getpid());
    mark.started = startTimeOf(mark.pid);
    mark.writeTime = writeTime;
    return mark;
}

bool markHolderRuns(const TransferMark& mark)
{
    if (!mark.present())
        return false;
    const unsigned long long started = startTimeOf(mark.pid);
    return started != 0 && started == mark.started;
}

} // namespace standin
