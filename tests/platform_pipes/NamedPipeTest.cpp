#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::wstring kName = L"\\\\.\\pipe\\Test-Pipe";

HANDLE createServer(const std::wstring& name = kName)
{
    return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | WRITE_DAC, PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 65536, 65536, NMPWAIT_WAIT_FOREVER, nullptr);
}

HANDLE openClient(const std::wstring& name = kName)
{
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The last error of a call that must fail with an invalid handle.
DWORD openError(const std::wstring& name = kName)
{
    HANDLE handle = openClient(name);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

// Runs the function in a forked child and answers its exit code (255 when it did not exit).
template <typename F>
int inChild(F function)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(function());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

std::string readSome(HANDLE handle, DWORD size)
{
    std::string buffer(size, '\0');
    DWORD done = 0;
    if (!ReadFile(handle, buffer.data(), size, &done, nullptr))
        return "<error " + std::to_string(GetLastError()) + ">";
    buffer.resize(done);
    return buffer;
}

bool writeText(HANDLE handle, const std::string& text)
{
    DWORD done = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
}

// A socket connected to the pipe's socket file that never says a word; -1 when it cannot connect.
int silentClient()
{
    const std::string path = standin::machineFile("pipes/Test-Pipe");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class NamedPipeTest : public qmtest::MachineTest {};

TEST_F(NamedPipeTest, OpenAndWaitFailAtOnceWithoutServer)
{
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const auto start = Clock::now();
    EXPECT_FALSE(WaitNamedPipeW(kName.c_str(), 2000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(NamedPipeTest, OneInstanceServesOneClientAtATime)
{
    HANDLE server = createServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    // A client that arrives before the server waits counts as connected.
    HANDLE first = openClient();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));

    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    const auto start = Clock::now();
    EXPECT_FALSE(WaitNamedPipeW(kName.c_str(), 150));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_GE(Clock::now() - start, 150ms);

    // Disconnected but not listening: still busy.
    ASSERT_TRUE(DisconnectNamedPipe(server));
    EXPECT_EQ(readSome(first, 16), "<error 109>");
    CloseHandle(first);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

    // Listening again: the waiter learns it, and the next client gets in.
    auto connected = std::async(std::launch::async, [server] { return ConnectNamedPipe(server, nullptr); });
    EXPECT_TRUE(WaitNamedPipeW(kName.c_str(), 2000));
    HANDLE second = openClient();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(connected.get());
    EXPECT_TRUE(writeText(second, "hello"));
    EXPECT_EQ(readSome(server, 128), "hello");
    CloseHandle(second);
    CloseHandle(server);
}

// The serving process makes more instances of its pipe: a client connects to any that listens,
// and is told busy only when none does; the first instance's maximum holds for the others, and
// the name stays served until its last instance is closed.
TEST_F(NamedPipeTest, EachInstanceServesAClientOfItsOwn)
{
    HANDLE first = createServer();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE held = openClient();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

    HANDLE second = createServer();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    HANDLE other = openClient();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_FALSE(ConnectNamedPipe(first, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    EXPECT_FALSE(ConnectNamedPipe(second, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    EXPECT_TRUE(writeText(held, "to the first"));
    EXPECT_TRUE(writeText(other, "to the second"));
    EXPECT_EQ(readSome(first, 128), "to the first");
    EXPECT_EQ(readSome(second, 128), "to the second");

    // The first instance closed, the second serves on; listening again, it takes a client.
    CloseHandle(held);
    CloseHandle(first);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    ASSERT_TRUE(DisconnectNamedPipe(second));
    CloseHandle(other);
    auto connected = std::async(std::launch::async, [second] { return ConnectNamedPipe(second, nullptr); });
    EXPECT_TRUE(WaitNamedPipeW(kName.c_str(), 2000));
    HANDLE later = openClient();
    ASSERT_NE(later, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(connected.get());
    CloseHandle(later);
    CloseHandle(second);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const std::wstring limited = L"\\\\.\\pipe\\Two-Instances";
    const auto makeLimited = [&limited] {
        return CreateNamedPipeW(limited.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2, 0, 0, 0, nullptr);
    };
    HANDLE one = makeLimited();
    HANDLE two = makeLimited();
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    EXPECT_EQ(makeLimited(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    CloseHandle(one);
    one = makeLimited();
    EXPECT_NE(one, INVALID_HANDLE_VALUE);
    CloseHandle(one);
    CloseHandle(two);
}

// Clients that connect and never send their request are held beside the others: a normal
// client still gets in, however many silent ones came first (the server used to wait for each
// in turn, so the client's open timed out as busy).
TEST_F(NamedPipeTest, SilentClientsDelayNoOtherClient)
{
    HANDLE server = createServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (int crowd : {30, 100}) { // fewer and more than the server holds at once
        SCOPED_TRACE(crowd);
        std::vector<int> silent;
        for (int i = 0; i < crowd; ++i)
            silent.push_back(silentClient());
        EXPECT_EQ(std::count(silent.begin(), silent.end(), -1), 0);
        auto connected = std::async(std::launch::async, [server] {
            return ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        });
        EXPECT_TRUE(WaitNamedPipeW(kName.c_str(), 2000));
        HANDLE client = openClient();
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_TRUE(connected.get());
        EXPECT_TRUE(writeText(client, "through"));
        EXPECT_EQ(readSome(server, 16), "through");
        CloseHandle(client);
        ASSERT_TRUE(DisconnectNamedPipe(server));
        for (int fd : silent)
            ::close(fd);
    }
    CloseHandle(server);
}

// Waiters are answered when the instance listens again, whatever their number (one at a time,
// each when the one before had its turn); a waiter with a limit that passes first times out,
// and one whose server goes away learns that it is gone.
TEST_F(NamedPipeTest, WaitEndsWhenTheInstanceListensOrTheServerGoes)
{
    HANDLE server = createServer();
    HANDLE first = openClient();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    auto waitFor = [](DWORD timeOut) {
        return std::async(std::launch::async, [timeOut] {
            return WaitNamedPipeW(kName.c_str(), timeOut) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
        });
    };
    std::vector<std::future<DWORD>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(waitFor(NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(waitFor(100).get(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(waiters[0].wait_for(50ms), std::future_status::timeout);

    ASSERT_TRUE(DisconnectNamedPipe(server));
    CloseHandle(first);
    EXPECT_EQ(waiters[0].wait_for(50ms), std::future_status::timeout); // disconnected is not free
    auto connected = std::async(std::launch::async, [server] { return ConnectNamedPipe(server, nullptr); });
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    // The waiters were told in turn; a client that waits after them gets the instance next.
    ASSERT_TRUE(WaitNamedPipeW(kName.c_str(), 5000));
    HANDLE second = openClient();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(connected.get());

    auto orphan = waitFor(NMPWAIT_WAIT_FOREVER);
    EXPECT_EQ(orphan.wait_for(50ms), std::future_status::timeout);
    CloseHandle(server);
    ASSERT_EQ(orphan.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(orphan.get(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(second);
}

// The instance goes to the clients that wait for it before any other: a client that asks to
// open again and again (one that connects the moment it is let go) does not pass a client that
// was waiting when the instance began to listen. Both speak the pipe's handshake directly, so
// the open is already on its way when the server listens.
TEST_F(NamedPipeTest, AWaiterGetsTheInstanceBeforeAClientThatKeepsAsking)
{
    HANDLE server = createServer();
    HANDLE first = openClient();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    const int waiter = silentClient();
    ASSERT_GE(waiter, 0);
    ASSERT_EQ(::send(waiter, "W", 1, MSG_NOSIGNAL), 1);
    const int quick = silentClient();
    ASSERT_GE(quick, 0);
    const auto ask = [](int fd) {
        char answer = 0;
        pollfd readable{fd, POLLIN, 0};
        const bool sent = ::send(fd, "O", 1, MSG_NOSIGNAL) == 1;
        return sent && ::poll(&readable, 1, 3000) == 1 && ::recv(fd, &answer, 1, 0) == 1 ? answer : '?';
    };
    ASSERT_EQ(ask(quick), 'B'); // the instance has its client; the waiter came before this
    ASSERT_TRUE(DisconnectNamedPipe(server));
    CloseHandle(first);
    std::atomic<bool> stop{false};
    auto asking = std::async(std::launch::async, [&] {
        for (char answer = 'B'; answer == 'B' && !stop;)
            answer = ask(quick);
        return !stop.load();
    });
    auto connected = std::async(std::launch::async, [server] { return ConnectNamedPipe(server, nullptr); });
    char told = 0;
    pollfd readable{waiter, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 3000), 1);
    ASSERT_EQ(::recv(waiter, &told, 1, 0), 1);
    EXPECT_EQ(told, 'C');
    EXPECT_EQ(ask(waiter), 'C') << "the waiter's open was refused";
    stop = true;
    EXPECT_FALSE(asking.get()) << "the client that kept asking got the instance";
    ::close(waiter);
    ::close(quick);
    CloseHandle(server);
    connected.wait();
}

// A client that writes and never reads fills its side; the server's write then ends within a
// bound, with the client treated as gone, instead of waiting as long as the client stays.
TEST_F(NamedPipeTest, AWriteToAClientThatNeverReadsEnds)
{
    HANDLE server = createServer();
    HANDLE client = openClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    const std::string block(1 << 20, 'r');
    auto written = std::async(std::launch::async, [server, &block] {
        DWORD done = 0;
        BOOL ok = TRUE;
        for (int i = 0; i < 16 && ok; ++i)
            ok = WriteFile(server, block.data(), static_cast<DWORD>(block.size()), &done, nullptr);
        return ok ? ERROR_SUCCESS : GetLastError();
    });
    const bool ended = written.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the write still waits for the client";
    if (!ended)
        CloseHandle(client); // lets the write fail, so the test can end
    EXPECT_EQ(written.get(), static_cast<DWORD>(ERROR_NO_DATA));
    if (ended)
        CloseHandle(client);
    CloseHandle(server);
}

// A client told busy keeps its connection for its next request a little while; the next wait
// and open still reach the pipe when the server let that connection go meanwhile, or when
// another server took the name.
TEST_F(NamedPipeTest, AClientToldBusyReachesThePipeLater)
{
    struct Case {
        const char* what;
        bool newServer;
        std::chrono::milliseconds pause;
    } cases[] = {{"at once", false, 0ms}, {"after the server let it go", false, 1500ms}, {"a new server", true, 0ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE server = createServer();
        HANDLE first = openClient();
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
        ASSERT_TRUE(DisconnectNamedPipe(server));
        CloseHandle(first);
        if (c.newServer) {
            CloseHandle(server);
            server = createServer();
            ASSERT_NE(server, INVALID_HANDLE_VALUE);
        }
        std::this_thread::sleep_for(c.pause);
        // A new server takes clients before it waits for one; the old one must listen first.
        auto connected = std::async(c.newServer ? std::launch::deferred : std::launch::async, [server] {
            return ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        });
        if (!c.newServer) {
            EXPECT_TRUE(WaitNamedPipeW(kName.c_str(), 2000)) << GetLastError();
        }
        HANDLE client = openClient();
        EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        if (client == INVALID_HANDLE_VALUE) {
            CloseHandle(server); // ends the wait for a client
            connected.wait();
            continue;
        }
        EXPECT_TRUE(connected.get());
        EXPECT_TRUE(writeText(client, "again"));
        EXPECT_EQ(readSome(server, 16), "again");
        CloseHandle(client);
        CloseHandle(server);
    }
}

TEST_F(NamedPipeTest, ReadsReturnWhatArrivedUpToTheBufferSize)
{
    HANDLE server = createServer();
    HANDLE client = openClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    const std::string reply = std::string(299, 'r') + "\n";
    ASSERT_TRUE(writeText(server, reply));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(readSome(client, 128).size(), 128u);
    EXPECT_EQ(readSome(client, 128).size(), 128u);
    EXPECT_EQ(readSome(client, 128), std::string(43, 'r') + "\n");
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, PeerGoneGivesBrokenPipeOnReadAndNoDataOnWrite)
{
    HANDLE server = createServer();
    HANDLE client = openClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(writeText(client, "last words"));
    CloseHandle(client);
    EXPECT_EQ(readSome(server, 128), "last words"); // what was sent before the close still arrives
    EXPECT_EQ(readSome(server, 128), "<error 109>");
    // No SIGPIPE: this process would end here otherwise.
    DWORD done = 0;
    BOOL written = TRUE;
    for (int i = 0; i < 3 && written; ++i)
        written = WriteFile(server, "x", 1, &done, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));

    // Closing the server wakes a client's read.
    ASSERT_TRUE(DisconnectNamedPipe(server));
    auto connected = std::async(std::launch::async, [server] { return ConnectNamedPipe(server, nullptr); });
    ASSERT_TRUE(WaitNamedPipeW(kName.c_str(), 2000));
    HANDLE next = openClient();
    ASSERT_TRUE(connected.get());
    auto read = std::async(std::launch::async, [next] { return readSome(next, 16); });
    std::this_thread::sleep_for(20ms);
    CloseHandle(server);
    EXPECT_EQ(read.get(), "<error 109>");
    CloseHandle(next);
}

TEST_F(NamedPipeTest, ClosingTheServerEndsAWaitForAClient)
{
    HANDLE server = createServer();
    HANDLE first = openClient();
    ASSERT_TRUE(DisconnectNamedPipe(server));
    CloseHandle(first);
    auto connected = std::async(std::launch::async, [server] { return ConnectNamedPipe(server, nullptr); });
    std::this_thread::sleep_for(20ms);
    CloseHandle(server);
    EXPECT_FALSE(connected.get());
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedPipeTest, OneLiveServerPerNameAndStaleSocketsAreReplaced)
{
    HANDLE server = createServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The serving process asking for the first instance again is refused.
    EXPECT_EQ(CreateNamedPipeW(kName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_MESSAGE,
                               PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Another process is refused, and the live server keeps its clients.
    EXPECT_EQ(inChild([] { return createServer() == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1; }), 0);
    HANDLE client = openClient();
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    CloseHandle(client);
    CloseHandle(server);

    // A server process that died without closing leaves its socket behind.
    ASSERT_EQ(inChild([] { return createServer() != INVALID_HANDLE_VALUE ? 0 : 1; }), 0);
    struct stat st {};
    ASSERT_EQ(::stat(standin::machineFile("pipes/Test-Pipe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(openError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    server = createServer();
    EXPECT_NE(server, INVALID_HANDLE_VALUE);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, NamesAndModes)
{
    struct Case {
        std::wstring name;
        DWORD openMode;
        DWORD pipeMode;
        DWORD instances;
        DWORD error; // ERROR_SUCCESS: created
    } cases[] = {
        {L"\\\\.\\PIPE\\Upper-Prefix", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, ERROR_SUCCESS},
        {L"\\\\.\\pipe\\" + std::wstring(80, L'n'), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_SUCCESS},
        {L"\\\\.\\pipe\\" + std::wstring(81, L'n'), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\a/b", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
        {L"C:\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, ERROR_INVALID_NAME},
        {L"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 0, ERROR_INVALID_PARAMETER},
        {L"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX, PIPE_READMODE_MESSAGE, 1, ERROR_CALL_NOT_IMPLEMENTED},
        {L"\\\\.\\pipe\\x", PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, ERROR_CALL_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(standin::utf16ToUtf8(c.name));
        HANDLE server = CreateNamedPipeW(c.name.c_str(), c.openMode, c.pipeMode, c.instances, 0, 0, 0, nullptr);
        if (c.error != ERROR_SUCCESS) {
            EXPECT_EQ(server, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        HANDLE client = openClient(c.name); // the client may spell the prefix in any case
        EXPECT_NE(client, INVALID_HANDLE_VALUE);
        CloseHandle(client);
        CloseHandle(server);
    }
}

TEST_F(NamedPipeTest, HandleKeepsTheInheritFlagOfItsSecurityAttributes)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    SECURITY_ATTRIBUTES private_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    const std::pair<SECURITY_ATTRIBUTES*, DWORD> cases[] = {{&inheritable, HANDLE_FLAG_INHERIT}, {&private_, 0}, {nullptr, 0}};
    for (const auto& [attributes, expected] : cases) {
        HANDLE server = CreateNamedPipeW(kName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, attributes);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        DWORD flags = 0xFF;
        ASSERT_TRUE(GetHandleInformation(server, &flags));
        EXPECT_EQ(flags, expected);
        CloseHandle(server);
        EXPECT_FALSE(GetHandleInformation(server, &flags));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST_F(NamedPipeTest, MachineRootPathTooLongForASocketAddress)
{
    const std::string deep = machine.root() + "/" + std::string(100, 'd');
    setenv(standin::kMachineRootVariable, deep.c_str(), 1);
    HANDLE server = createServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = openClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeText(client, "deep"));
    EXPECT_EQ(readSome(server, 16), "deep");
    CloseHandle(client);
    CloseHandle(server);
    setenv(standin::kMachineRootVariable, machine.root().c_str(), 1);
}

// A client whose process runs as another user is turned away, by the socket's permissions and,
// where those are opened up, by the server's check of the peer.
TEST_F(NamedPipeTest, ClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    HANDLE server = createServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto asNobody = [] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        return openError() == ERROR_ACCESS_DENIED ? 0 : 1;
    };
    EXPECT_EQ(inChild(asNobody), 0);

    ASSERT_EQ(chmod(machine.root().c_str(), 0711), 0);
    ASSERT_EQ(chmod(standin::machineFile("pipes").c_str(), 0711), 0);
    ASSERT_EQ(chmod(standin::machineFile("pipes/Test-Pipe").c_str(), 0666), 0);
    EXPECT_EQ(inChild(asNobody), 0);
    // The refused client never became the instance's client.
    HANDLE client = openClient();
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipeTest, AccessRulesAreBuiltAsDocumented)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(admins, &text));
    EXPECT_EQ(standin::utf16ToUtf8(text), "S-1-5-32-544");
    LocalFree(text);

    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(admins);
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(acl->AceCount, 1);
    EXPECT_EQ(acl->AclSize, sizeof(ACL) + 8 + GetLengthSid(admins));
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(acl + 1);
    EXPECT_EQ(ace->Mask, GENERIC_READ | GENERIC_WRITE);
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), admins));

    void* descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    EXPECT_FALSE(SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)); // not initialised
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
    ASSERT_TRUE(InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE));
    EXPECT_EQ(static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Dacl, acl);
    LocalFree(descriptor);
    LocalFree(acl);
    FreeSid(admins);
}

} // namespace
