/*
 * Runs the localcloud tool's serve subcommand as a child process through posix_spawn, passing the
 * data folder and any extra arguments. The constructor polls every 20 ms, for up to 20 seconds,
 * for service.json in that folder; if the child exits first, pid_ goes back to -1 and ready_ stays
 * false. stop sends SIGTERM, polls up to 10 seconds for the exit, then falls back to SIGKILL and a
 * blocking waitpid. The destructor calls stop, so a live child is reaped when the object goes.
 */
#include "tests/tools_localcloud/ServiceProcess.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/support/ToolPath.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace qmtest {
namespace {

// Waits up to `limit` for the child; true with its status when it exited.
bool waitFor(pid_t pid, std::chrono::milliseconds limit, int& status)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG makes waitpid return 0 at once while the child still runs, so the loop can keep
        // to its deadline.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

ServiceProcess::ServiceProcess(const std::string& dataFolder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {toolPath("localcloud"), "serve", "--data", dataFolder};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings' own buffers, so words must live until posix_spawn returns;
    // data() gives a non-const char* since C++17.
    for (std::string& word : words)
        argv.push_back(word.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be the full path that toolPath returns.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1; // it ended before it was ready
            return;
        }
        // The file's existence alone marks readiness; its content is not read here.
        if (exists(dataFolder + "/service.json")) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

bool ServiceProcess::stop()
{
    // After a failed spawn, an early exit or an earlier stop there is nothing to signal, so a
    // second call returns false.
    if (pid_ <= 0)
        return false;
    int status = 0;
    ::kill(pid_, SIGTERM);
    if (!waitFor(pid_, std::chrono::seconds(10), status)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // A child ended by a signal, the SIGKILL fallback included, counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qmtest
