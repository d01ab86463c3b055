// A machine with a registered, connected sync root whose provider runs in the test process, the
// machine's filter running for it, and other programs (shell commands) that read placeholders.
#pragma once

#include <string>

#include <sys/types.h>

#include "tests/platform_cloudfiles/CloudTestSupport.h"

namespace filtertest {

// Why this kernel, with these rights, cannot hold a read of a marked file in the folder ("" when
// it can), asked of the kernel directly rather than of the filter under test.
std::string kernelRefusal(const std::string& folder);

// The hex SHA-256 of bytes.
std::string sha256(const std::string& bytes);

// A shell command in a process group of its own, killed with its group when still running at
// the end.
class Command {
public:
    explicit Command(const std::string& command);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    // Waits (bounded) for the exit; the exit code, or -1 when it did not end in time.
    int wait(int milliseconds);
    void kill();
    // The shell's process id (the command's own when it starts with exec); -1 once it ended.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class FilterTest : public cftest::CloudTest {
protected:
    // Registers and connects the root; skips with the filter's reason where it cannot run.
    void SetUp() override;
    // Disconnects and ends the filter process.
    void TearDown() override;

    // A dehydrated placeholder in the root with the provider's bytes; its Linux path.
    std::string placeholder(const std::string& name, const std::string& content);
    bool dehydrated(const std::string& linuxPath) const;
    // The filter's worker and keeper process ids from its state (0 when none runs).
    static pid_t filterPid();
    static pid_t keeperPid();
    // Kills a process with SIGKILL and waits (bounded) until it has gone.
    static bool killProcess(pid_t pid);
    // Kills the filter's worker and waits (bounded) until another worker has taken over.
    static bool killWorker();
    // Ends the whole filter (SIGTERM) and waits (bounded) until its lock is free.
    static bool stopFilter();
    // Whether the journal of drive C holds a delete of an item of that name (bounded wait).
    static bool journaledDelete(const std::string& name, int milliseconds);
    // Whether it holds a record of an item of that name with every reason in `reasons` (bounded wait).
    static bool journaled(const std::string& name, DWORD reasons, int milliseconds);

    LONGLONG nextId_ = 1000;
};

// Whether the process runs (not ended, not waiting to be reaped).
bool processRunning(pid_t pid);

// Runs a shell command (bounded by the coreutils timeout) and gives its output, with stderr.
int run(const std::string& command, std::string& output);

} // namespace filtertest
