/*
 * Helpers behind the filter tests: FilterTest registers and connects a sync root in SetUp,
 * skipping when the kernel refuses fanotify pre-content marks, and stops the filter in TearDown.
 * Placeholders are made with ids that rise from nextId_, and their state is read back through
 * their Linux paths. Process checks read /proc, and the worker and keeper ids come from the
 * filter's state JSON. The stop, kill and journal helpers poll through waitUntil with a bound.
 * Shell commands run either to the end under coreutils timeout (run) or in a process group of
 * their own (Command).
 */
#include "tests/platform_filter/FilterTestSupport.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/FileApi.h"
#include "platform/journal/JournalApi.h"
#include "platform/filter/FanotifyDefs.h"
#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/support/RunCommand.h"

namespace filtertest {
namespace {

// No command of a test may take longer than this.
constexpr int kCommandSeconds = 120;

bool processGone(pid_t pid)
{
    // A missing stat file means the process no longer exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The state letter comes after the last ')', since the name in parentheses may itself hold
    // spaces or ')'; for "1234 (cat) S ..." close is 9 and text[11] is 'S'.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

} // namespace

bool processRunning(pid_t pid)
{
    // A pid of 0, which statePid gives when no filter runs, counts as not running.
    return pid > 0 && !processGone(pid);
}

std::string kernelRefusal(const std::string& folder)
{
    // The kernel is asked directly, with a pre-content group and a FAN_PRE_ACCESS mark on the
    // folder, so a refusal is told apart from a failure of the filter.
    const int group = ::fanotify_init(FAN_CLASS_PRE_CONTENT | FAN_CLOEXEC, O_RDWR | O_LARGEFILE);
    if (group < 0)
        return errno == EPERM ? "no CAP_SYS_ADMIN for fanotify" : "fanotify_init refused, errno " + std::to_string(errno);
    const bool marked = ::fanotify_mark(group, FAN_MARK_ADD, FAN_PRE_ACCESS, AT_FDCWD, folder.c_str()) == 0;
    // errno is saved before close can change it.
    const int err = errno;
    ::close(group);
    return marked ? std::string() : "no pre-content marks here (kernel or file system), errno " + std::to_string(err);
}

std::string sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0xA5 becomes "a5".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

int run(const std::string& command, std::string& output)
{
    // The command is wrapped in single quotes, so it must not contain a single quote itself; the
    // readers use double quotes.
    const std::string bounded = "timeout -s KILL " + std::to_string(kCommandSeconds) + " sh -c '" + command + "' 2>&1";
    return qmtest::runCommand(bounded, output);
}

Command::Command(const std::string& command)
{
    // If fork fails, pid_ stays -1, and wait and kill then do nothing.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Both parent and child call setpgid, so the group exists whichever of them runs first, and a
    // kill of -pid_ straight after construction still reaches it.
    if (pid_ > 0)
        ::setpgid(pid_, pid_);
}

Command::~Command()
{
    kill();
}

int Command::wait(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // A death by signal gives 128 plus the signal, as a shell does; SIGKILL gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void Command::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // The process is reaped, retrying on EINTR, so no zombie is left behind.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void FilterTest::SetUp()
{
    CloudTest::SetUp();
    // Large files through a provider in the test process: a time-out no run comes near.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 30000);
    const std::string refusal = kernelRefusal(machine.root());
    if (!refusal.empty()) {
        std::printf("skipped: %s\n", refusal.c_str());
        // A skip inside SetUp means the test body never runs.
        GTEST_SKIP() << refusal;
    }
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    // The registration started the filter.
    ASSERT_GT(filterPid(), 0);
    ASSERT_EQ(connect(), S_OK);
}

void FilterTest::TearDown()
{
    CloudTest::TearDown();
    stopFilter();
}

std::string FilterTest::placeholder(const std::string& name, const std::string& content)
{
    const HRESULT made = createFile(rootPath(), standin::utf8ToUtf16(name), content, nextId_++);
    // EXPECT rather than ASSERT, so the path is still returned and later checks on it fail.
    EXPECT_EQ(made, S_OK) << name;
    return rootLinux() + "/" + name;
}

bool FilterTest::dehydrated(const std::string& linuxPath) const
{
    const standin::PlaceholderState state = standin::readPlaceholderStateOfPath(linuxPath);
    // A file that is not a placeholder counts as not dehydrated.
    return state.placeholder && state.dehydrated;
}

namespace {

pid_t statePid(const char* key)
{
    if (!standin::filterRunning())
        return 0;
    const nlohmann::json state = standin::readMachineJson("filter/" + std::string(standin::kFilterStateName));
    // A missing key gives 0.
    return static_cast<pid_t>(state.value(key, 0));
}

template <typename Condition>
bool waitUntil(Condition condition, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with 0 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The names of drive C's journal records with every reason in `reasons`.
std::vector<std::string> journalNames(DWORD reasons)
{
    std::vector<std::string> names;
    HANDLE volume = CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return names;
    USN_JOURNAL_DATA_V0 journal{};
    DWORD got = 0;
    if (DeviceIoControl(volume, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
        // Reading starts at USN 0 and asks for every reason, so each call of journalNames reads
        // the whole journal again.
        READ_USN_JOURNAL_DATA_V0 request{0, 0xFFFFFFFFu, 0, 0, 0, journal.UsnJournalID};
        std::vector<unsigned char> buffer(65536);
        while (DeviceIoControl(volume, FSCTL_READ_USN_JOURNAL, &request, sizeof request, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &got, nullptr) &&
               got > sizeof(USN)) {
            for (DWORD offset = sizeof(USN); offset < got;) {
                USN_RECORD_V2 record;
                std::memcpy(&record, buffer.data() + offset, sizeof record);
                std::string name;
                for (DWORD i = 0; i < record.FileNameLength / 2; ++i)
                    name += static_cast<char>(buffer[offset + record.FileNameOffset + 2 * i]);
                // Every requested reason bit must be set, not just any one of them.
                if ((record.Reason & reasons) == reasons)
                    names.push_back(name);
                offset += record.RecordLength;
            }
            std::memcpy(&request.StartUsn, buffer.data(), sizeof(USN));
        }
    }
    CloseHandle(volume);
    return names;
}

} // namespace

pid_t FilterTest::filterPid()
{
    return statePid("pid");
}

pid_t FilterTest::keeperPid()
{
    return statePid("keeper");
}

bool FilterTest::killProcess(pid_t pid)
{
    if (pid <= 0)
        return false;
    ::kill(pid, SIGKILL);
    return waitUntil([&] { return processGone(pid); }, 10000);
}

bool FilterTest::killWorker()
{
    const pid_t worker = filterPid();
    // The kill only counts as done once the state names a new worker, not the old pid and not 0.
    return killProcess(worker) && waitUntil([&] { return filterPid() != 0 && filterPid() != worker; }, 10000);
}

bool FilterTest::stopFilter()
{
    const pid_t worker = filterPid();
    const pid_t keeper = keeperPid();
    if (worker <= 0)
        return !standin::filterRunning();
    ::kill(worker, SIGTERM);
    // Gone means its lock is free too (or held by a filter started since).
    if (waitUntil([&] { return processGone(worker) && processGone(keeper) && filterPid() != worker; }, 10000))
        return true;
    ::kill(worker, SIGKILL);
    ::kill(keeper, SIGKILL);
    // On time-out both processes are killed outright, and false reports that the stop was not
    // orderly.
    return false;
}

bool FilterTest::journaledDelete(const std::string& name, int milliseconds)
{
    return journaled(name, USN_REASON_FILE_DELETE, milliseconds);
}

bool FilterTest::journaled(const std::string& name, DWORD reasons, int milliseconds)
{
    return waitUntil(
        [&] {
            for (const auto& found : journalNames(reasons)) {
                if (found == name)
                    return true;
            }
            return false;
        },
        milliseconds);
}

} // namespace filtertest
