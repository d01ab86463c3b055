// A provider's process under hostile local input: silent and surplus control clients, no room
// for another thread, and a placeholder state planted by someone else.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ControlSocket.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

using namespace cftest;

namespace {

// Set only in the environment of the child run that NoThreadForACallbackIsAnErrorResultNotAnAbort
// starts; without it, ThreadlessProviderChild skips itself.
constexpr const char* kChildVariable = "QM_CF_THREADLESS_CHILD";

class HostileInput : public CloudTest {
protected:
    std::string controlSocket() const
    {
        // Uses the socket of the first connection the machine lists. If none is listed the result
        // is an empty string, which the tests treat as a failure.
        const auto connections = standin::machineConnections();
        return connections.empty() ? std::string() : connections[0].value("socket", std::string());
    }
};

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, and at most sun_path's size minus 1 characters are copied, so
    // the path always keeps a terminating zero.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The result is a connected descriptor, or -1 when either the socket or the connect call
    // fails.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the server sent before closing, or "<open>" when it neither sent nor closed in time.
std::string readUntilClosed(int fd, int milliseconds)
{
    std::string text;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Each wait restarts the timer, so a server that keeps sending can hold this loop longer
        // than milliseconds in total.
        if (::poll(&ready, 1, milliseconds) <= 0)
            return "<open>";
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero means the peer closed, and an error is treated the same way: the text received so
        // far is returned.
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

std::uint64_t addressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // /proc gives VmSize in kB after the label. stoull skips the leading spaces and stops at "
        // kB", and the value is converted to bytes; the result is 0 when the line is missing.
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

TEST_F(HostileInput, SilentClientsAreTimedOutAndSurplusClientsRefused)
{
    // The idle limit of 1500 ms is set before connecting. The silent clients are then given up to
    // 10000 ms each to be closed.
    standin::setMachineFact("cloudFilesControlIdleMs", 1500);
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", "data", 1), S_OK);
    const std::string socket = controlSocket();
    ASSERT_FALSE(socket.empty());

    std::vector<int> silent;
    // The test expects 64 silent clients to fill every slot, so the next client gets a JSON reply
    // carrying ERROR_BUSY, followed by a close.
    for (int i = 0; i < 64; ++i) {
        silent.push_back(connectTo(socket));
        ASSERT_GE(silent.back(), 0);
    }
    const int surplus = connectTo(socket);
    ASSERT_GE(surplus, 0);
    const std::string refused = readUntilClosed(surplus, 5000);
    ::close(surplus);
    ASSERT_NE(refused, "<open>");
    EXPECT_EQ(nlohmann::json::parse(refused)["result"], static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_BUSY)));

    // One client trickles a byte now and then, never ending its line.
    const int trickler = silent.back();
    silent.pop_back();
    std::string trickled = "<open>";
    // A byte is sent about every 100 ms for at most 40 rounds, roughly 4 s, longer than the idle
    // limit. The loop ends once the server closes without sending, which reads as "".
    for (int i = 0; i < 40 && trickled != ""; ++i) {
        (void)!::send(trickler, "{", 1, MSG_NOSIGNAL);
        trickled = readUntilClosed(trickler, 100);
    }
    EXPECT_EQ(trickled, "") << "a trickling client was never closed";
    ::close(trickler);
    for (int fd : silent) {
        EXPECT_EQ(readUntilClosed(fd, 10000), "") << "a silent client was neither answered nor closed";
        ::close(fd);
    }
    // The slots are free again: another program's open is served.
    std::string output;
    // With the slots free, cftool's open of a.txt is served and hydrates it, so its bytes then
    // read as "data".
    EXPECT_EQ(qmtest::runCommand(qmtest::toolPath("cftool") + " open 'C:\\Users\\u\\Sync\\a.txt'", output), 0) << output;
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a.txt"), "data");
}

// The provider's process, started afresh (so no thread stack is cached) with an address space
// that leaves no room for another thread.
TEST_F(HostileInput, ThreadlessProviderChild)
{
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "runs as the child of NoThreadForACallbackIsAnErrorResultNotAnAbort";
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", "data", 1), S_OK);
    const std::string socket = controlSocket();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit tight = before;
    // Every later thread stack must fit under this limit, so both requests below have to fail with
    // error results while the process keeps running.
    tight.rlim_cur = addressSpace() + 4 * 1024 * 1024;  // less than one thread stack
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    const HRESULT starved = hydrate(rootPath() + L"\\a.txt");
    const auto viaSocket = standin::sendControlCommand(socket, {{"command", "open"}, {"path", "C:\\Users\\u\\Sync\\a.txt"}});
    // The limit is lifted before any check, so gtest's own reporting and the second hydration have
    // room again.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);

    EXPECT_EQ(starved, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES));
    EXPECT_EQ(viaSocket["result"], static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)));
    EXPECT_TRUE(standin::dumpItem(rootPath() + L"\\a.txt")["dehydrated"].get<bool>());
    // With room again, the same process serves the next request.
    EXPECT_EQ(hydrate(rootPath() + L"\\a.txt"), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a.txt"), "data");
}

TEST_F(HostileInput, NoThreadForACallbackIsAnErrorResultNotAnAbort)
{
    std::string output;
    // Runs this same binary afresh through /proc/<pid>/exe, with the child variable set and only
    // ThreadlessProviderChild selected. A crash or an abort in the child shows as a nonzero code
    // or a missing PASSED line.
    const std::string command = std::string(kChildVariable) + "=1 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=HostileInput.ThreadlessProviderChild 2>&1";
    const int code = qmtest::runCommand(command, output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST_F(HostileInput, APlantedIdentityLongerThanTheLimitNeverReachesTheProvider)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const struct {
        size_t bytes;
        HRESULT expected;
    } cases[] = {
        {128, S_OK},
        {129, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_CORRUPT)},
        {1000, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_CORRUPT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Reset per case, so fetches counts only this file's callbacks.
        Provider::instance().reset();
        const std::wstring name = L"f" + std::to_wstring(c.bytes);
        const std::string linuxPath = rootLinux() + "/" + standin::utf16ToUtf8(name);
        ASSERT_EQ(createFile(rootPath(), name, "data", 1), S_OK);
        std::string stored(4096, '\0');
        const ssize_t size = ::getxattr(linuxPath.c_str(), "user.qm.cloudfile", stored.data(), stored.size());
        ASSERT_GT(size, 0);
        auto state = nlohmann::json::parse(stored.substr(0, static_cast<size_t>(size)));
        // 2 * bytes characters of 'a' are planted as the identity: the 128 case sits at the
        // accepted limit, while 129 and 1000 lie past it.
        state["identity"] = std::string(2 * c.bytes, 'a');
        const std::string planted = state.dump();
        ASSERT_EQ(::setxattr(linuxPath.c_str(), "user.qm.cloudfile", planted.data(), planted.size(), 0), 0);

        EXPECT_EQ(hydrate(rootPath() + L"\\" + name), c.expected);
        std::vector<BYTE> buffer;
        HRESULT infoResult = S_OK;
        info(rootPath() + L"\\" + name, buffer, &infoResult);
        EXPECT_EQ(infoResult, c.expected);
        std::lock_guard<std::mutex> lock(Provider::instance().mutex);
        // A refused identity has to fail before any callback runs, so the count stays 0; the
        // 128-byte file is fetched exactly once.
        EXPECT_EQ(Provider::instance().fetches, SUCCEEDED(c.expected) ? 1 : 0);
    }
}

} // namespace
