#include "CommonPart/system/WaitClock.h"
#include "tools/Vornish/UninstallCleaner.h"

namespace {
// The log exists from static initialisation on, before main runs.
const bool loggerReady = (qm::initCleanerLogger(), true);
} // namespace

int main(int argc, char** argv)
{
    return qm::runCleaner(argc, argv, qm::systemWaitClock());
}
