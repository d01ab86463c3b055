// What other processes see: registrations, the tool that plays another program, and a provider
// killed in the middle of a transfer.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/StateDump.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

using namespace cftest;

namespace {

class CloudProcesses : public CloudTest {};

int runTool(const std::string& arguments, std::string& output)
{
    return qmtest::runCommand(qmtest::toolPath("cftool") + " " + arguments + " 2>&1", output);
}

TEST_F(CloudProcesses, ASecondProcessSeesTheRegistrationAndUnregistersIt)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    // The child is a separate process, so it reports back only through its exit status: gtest
    // assertions made in a forked child would never reach the parent's results.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool seen = standin::dumpMachine()["syncRoots"].size() == 1;
        const bool removed = CfUnregisterSyncRoot(L"C:\\Users\\u\\Sync") == S_OK;
        // C:\Users lies above the registered root and under no sync root, so it must fail with
        // ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT rather than succeed.
        const bool unknown = CfUnregisterSyncRoot(L"C:\\Users") == HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
        // _exit skips the atexit handlers and static destructors of the state copied from the
        // parent, so only the status code leaves the child.
        _exit(seen && removed && unknown ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent sees the child's unregistration: no roots remain, and connecting to the old root
    // now fails.
    EXPECT_TRUE(standin::dumpMachine()["syncRoots"].empty());
    EXPECT_EQ(connect(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
}

TEST_F(CloudProcesses, TheToolOpensAPlaceholderThroughTheControlSocket)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", std::string(9000, 'k'), 11), S_OK);

    std::string roots;
    ASSERT_EQ(runTool("roots", roots), 0);
    // The tool runs as another process yet lists the one connection this test process holds.
    EXPECT_EQ(nlohmann::json::parse(roots)["connections"].size(), 1u);

    std::string opened;
    // Opening through the tool pulls the data from this process's provider, so afterwards the
    // Linux file holds all 9000 bytes and the dump no longer reports it dehydrated.
    EXPECT_EQ(runTool("open 'C:\\Users\\u\\Sync\\a.txt'", opened), 0) << opened;
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a.txt"), std::string(9000, 'k'));
    std::string dumped;
    ASSERT_EQ(runTool("dump 'C:\\Users\\u\\Sync\\a.txt'", dumped), 0);
    const auto item = nlohmann::json::parse(dumped);
    EXPECT_FALSE(item["dehydrated"].get<bool>());
    EXPECT_EQ(item["identity"], "0b00000000000000");

    std::string outside;
    EXPECT_EQ(runTool("open 'C:\\Users\\a.txt'", outside), 1);
    // The tool prints the HRESULT as an unsigned 32-bit number, so it is cast back to HRESULT
    // before comparing; the tool exits with 1 for a path outside the root.
    EXPECT_EQ(static_cast<HRESULT>(nlohmann::json::parse(outside)["result"].get<std::uint32_t>()),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING));
    std::string bad;
    // An unknown command makes the tool exit with 2, apart from the 1 used for a failed request.
    EXPECT_EQ(runTool("frobnicate x", bad), 2);
}

TEST_F(CloudProcesses, AProviderKilledInATransferLeavesAPartlyFilledPlaceholderStillInSync)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    // The 60000 ms timeout keeps the request from timing out before the provider is killed.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 60000);
    const std::wstring path = rootPath() + L"\\big.bin";
    // 64 * 4096 + 100 = 262244 bytes.
    const std::string content = pattern(64 * 4096 + 100);
    ASSERT_EQ(createFile(rootPath(), L"big.bin", content, 5), S_OK);
    struct stat made {};
    // The file's modification time at creation, compared later once its data has been dropped.
    ASSERT_EQ(::stat((rootLinux() + "/big.bin").c_str(), &made), 0);
    Provider::instance().answer = Answer::Slow;
    // A slow answer with 200 ms between pieces keeps the transfer running long enough to kill it
    // partway.
    Provider::instance().slowGapMs = 200;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t provider = fork();
    ASSERT_GE(provider, 0);
    if (provider == 0) {
        // The provider's process: some blocks of the file arrive, then it is killed.
        ::close(ready[0]);
        if (connect() != S_OK)
            _exit(1);
        // hydrate blocks, so it runs on a detached thread while this thread waits until at least 3
        // progress reports have arrived, or 20000 ms pass.
        std::thread([this, path] { hydrate(path); }).detach();
        if (!Provider::instance().waitFor([] { return Provider::instance().progress.size() >= 3; }, 20000))
            _exit(2);
        const char written = 'w';
        if (::write(ready[1], &written, 1) != 1)
            _exit(3);
        // Keeps the provider alive mid-transfer until the parent kills it; exit code 4 is reached
        // only if no kill comes within 60 seconds.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        _exit(4);
    }
    ::close(ready[1]);
    char written = 0;
    const bool transferring = ::read(ready[0], &written, 1) == 1;
    ::close(ready[0]);
    // Dumped before the kill, while the other process is still transferring.
    const nlohmann::json during = standin::dumpItem(path);
    ::kill(provider, SIGKILL);
    // The child is killed and reaped before the assertions, so a failed ASSERT_TRUE cannot leave
    // it running.
    ASSERT_EQ(::waitpid(provider, nullptr, 0), provider);
    ASSERT_TRUE(transferring);
    EXPECT_TRUE(during["inSync"].get<bool>()) << "while the other process transfers: " << during.dump();

    const nlohmann::json after = standin::dumpItem(path);
    EXPECT_TRUE(after["isPlaceholder"].get<bool>()) << after.dump();
    EXPECT_TRUE(after["dehydrated"].get<bool>()) << after.dump();
    EXPECT_TRUE(after["holdsData"].get<bool>()) << after.dump();
    EXPECT_TRUE(after["inSync"].get<bool>()) << "a transfer cut short is no change: " << after.dump();
    // Killed between a range's write and putting the file's time back: the time is the write's.
    const timespec writtenNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (rootLinux() + "/big.bin").c_str(), writtenNow, 0), 0);
    const nlohmann::json cut = standin::dumpItem(path);
    EXPECT_TRUE(cut["inSync"].get<bool>()) << "cut short after a range's write: " << cut.dump();

    // Its data dropped for a new size that names no time: the file gets back the time the mark
    // names, the one it was made with, not the time the cut transfer's ranges left.
    CF_FS_METADATA meta{};
    // Shrinks the file to 262144 bytes; meta's times stay zero, so the update names no time.
    meta.FileSize.QuadPart = static_cast<LONGLONG>(content.size() - 100);
    HANDLE handle = open(path);
    EXPECT_EQ(CfUpdatePlaceholder(handle, &meta, nullptr, 0, nullptr, 0, CF_UPDATE_FLAG_NONE, nullptr, nullptr), S_OK);
    CloseHandle(handle);
    struct stat dropped {};
    ASSERT_EQ(::stat((rootLinux() + "/big.bin").c_str(), &dropped), 0);
    EXPECT_EQ(dropped.st_mtim.tv_sec, made.st_mtim.tv_sec);
    EXPECT_EQ(dropped.st_mtim.tv_nsec, made.st_mtim.tv_nsec);

    // The next provider fills the file, which ends hydrated, exact (at its new size) and in sync.
    Provider::instance().answer = Answer::Serve;
    ASSERT_EQ(connect(), S_OK);
    EXPECT_EQ(hydrate(path), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/big.bin"), content.substr(0, content.size() - 100));
    const nlohmann::json filled = standin::dumpItem(path);
    EXPECT_FALSE(filled["dehydrated"].get<bool>()) << filled.dump();
    EXPECT_TRUE(filled["inSync"].get<bool>()) << filled.dump();
}

} // namespace
