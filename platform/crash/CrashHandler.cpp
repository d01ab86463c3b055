#include "platform/crash/CrashHandler.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include "platform/crash/CrashDump.h"
#include "platform/crash/ThreadCrashStack.h"
#include "platform/paths/PathMapping.h"

namespace standin {

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::atomic<bool> started{false};

void onFatalSignal(int signal)
{
    writeCrashDump(signal);
    // SA_RESETHAND has restored the default action and SA_NODEFER leaves the signal unblocked:
    // the process ends by the signal it received, whether the kernel or another process sent it.
    raise(signal);
}

} // namespace

bool openCrashDumpFolder(const std::wstring& folder)
{
    const std::string linuxFolder = toLinuxPath(folder);
    std::error_code error;
    std::filesystem::create_directories(linuxFolder, error);
    if (!std::filesystem::is_directory(linuxFolder, error) || ::access(linuxFolder.c_str(), W_OK | X_OK) != 0)
        return false;
    return setCrashDumpFolder(linuxFolder);
}

bool startCrashHandler()
{
    if (!crashDumpFolderSet() || !installThreadCrashStack())
        return false;
    // The first backtrace loads the unwinder; doing it here keeps the handler free of loading.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    started = true;
    return true;
}

bool crashHandlerStarted()
{
    return started;
}

} // namespace standin
