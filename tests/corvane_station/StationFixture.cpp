/*
 * Test fixture for the application pipe, plus a client for it. PipeClient opens the pipe, retrying
 * until the server accepts, then writes newline-ended lines and reads replies; ask() adds a marker
 * request so it knows where the replies to one line end. StationTest::SetUp builds on the
 * WebSocket fixture: it registers the cache folder as a sync root, creates the signal station,
 * makes the outside folder and starts the pipe thread, which must be served before any test runs.
 * TearDown stops that thread before the base fixture tears down. announceChange connects the pipe,
 * the change handler and the task queue so a test can wait for one upload to be queued.
 */
#include "tests/corvane_station/StationFixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/ConfigText.h"
#include "CommonPart/shellreg/SyncRootId.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

namespace stationtest {

const std::string StationTest::kOutside = "C:\\Work";

PipeClient::PipeClient()
{
    // Connects at once; connected() tells whether any attempt succeeded.
    open();
}

void PipeClient::open()
{
    // Any handle from an earlier connection is closed first, and the messenger is replaced by a
    // default one so its state from the old connection is not reused.
    PipeMessenger::closePipe(pipe_);
    messenger_ = PipeMessenger();
    const std::wstring name = PipeMessenger::applicationPipeName();
    // Up to 100 attempts 20 ms apart, about 2 s in all, stopping at the first valid handle; if
    // every attempt fails the handle stays invalid.
    for (int attempt = 0; attempt < 100 && pipe_ == INVALID_HANDLE_VALUE; ++attempt) {
        pipe_ = PipeMessenger::openPipe(name);
        if (pipe_ == INVALID_HANDLE_VALUE)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PipeClient::~PipeClient()
{
    PipeMessenger::closePipe(pipe_);
}

bool PipeClient::send(const std::wstring& line)
{
    // Each message is one line, so the newline is added here and never by callers.
    return PipeMessenger::writeMessage(pipe_, line + L"\n");
}

bool PipeClient::readLine(std::wstring& line)
{
    // Uses the member messenger, which persists across calls on the same connection.
    return messenger_.readMessage(pipe_, &line);
}

std::vector<std::wstring> PipeClient::ask(const std::wstring& line)
{
    // The server ends a connection that stays idle between requests: a client makes a new one.
    if (!send(line)) {
        // Reconnects only once; a second failure yields a single "<send failed>" entry, so a test
        // expecting no replies sees a mismatch instead of an empty list.
        open();
        if (!send(line))
            return {L"<send failed>"};
    }
    if (!send(L"isSynchronising"))
        return {L"<send failed>"};
    std::vector<std::wstring> replies;
    std::wstring reply;
    // rfind(..., 0) == 0 is a prefix test; the marker's own answer is read and discarded. For
    // ask(L"showWindow") the loop reads until "isSynchronising:0" and returns an empty list; a
    // read failure also ends the loop with what was gathered.
    while (readLine(reply) && reply.rfind(L"isSynchronising:", 0) != 0)
        replies.push_back(reply);
    return replies;
}

void StationTest::SetUp()
{
    // Runs first, since it provides kCache and the machine the rest relies on.
    WebSocketTest::SetUp();
    // An empty provider and an empty user id give the default provider name and the configured
    // user id.
    registerRoot("", kCache);
    // Called only to create the station before the pipe thread starts serving.
    qm::SignalStation::getInstance();
    makeFolder(kOutside);
    ASSERT_TRUE(startPipeThread());
}

void StationTest::TearDown()
{
    EXPECT_TRUE(stopPipeThread());
    // The predicate never holds, so this spends the whole 50 ms before the base teardown.
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    WebSocketTest::TearDown();
}

bool StationTest::pipeServed()
{
    HANDLE probe = PipeMessenger::openPipe(PipeMessenger::applicationPipeName());
    // A busy pipe still counts as served, because all its instances are taken. Any other failure
    // of the open means nobody serves it. A successful probe also opens and ends a connection,
    // which is what lets a stopping thread notice its stop.
    const bool served = probe != INVALID_HANDLE_VALUE || GetLastError() == ERROR_PIPE_BUSY;
    PipeMessenger::closePipe(probe);
    return served;
}

std::vector<SyncTask> StationTest::announceChange(const std::string& path)
{
    SyncFileChangeHandlerThread::getInstance()->start(false);
    itemfiles::writePlain(path, "new content");
    std::vector<SyncTask> queued;
    PipeClient client;
    // If the send fails, an empty list returns at once without waiting.
    if (!client.send(L"Changed:1:1A2B:20:" + wide(path)))
        return queued;
    // Drains the queue on each poll and keeps every task. It stops once the last task gathered is
    // for this path, or after 60 s; on timeout the list may be empty or end with another path.
    waitFor([&] {
        for (const SyncTask& task : takeQueued())
            queued.push_back(task);
        return !queued.empty() && queued.back().path == path;
    }, std::chrono::seconds(60));
    return queued;
}

bool StationTest::startPipeThread()
{
    NamedPipeThread::getInstance()->start(false);
    // Polls until the probe finds the pipe served, within waitFor's default limit.
    return waitFor([] { return pipeServed(); });
}

bool StationTest::stopPipeThread()
{
    NamedPipeThread::getInstance()->stop();
    // The stop is seen once the connection that the thread waits for has come and gone.
    return waitFor([] { return !pipeServed(); });
}

void StationTest::registerRoot(const std::string& provider, const std::string& root, const std::string& userId)
{
    WindowsShellExtensions shell;
    const std::wstring user = userId.empty() ? shellreg::configText(kUserIdKey) : wide(userId);
    // With provider "x" the name becomes kProviderName + L"-x".
    const std::wstring name = provider.empty() ? kProviderName : kProviderName + L"-" + wide(provider);
    // The value, named by the current user's SID under <manager key>\<sync root id>\UserSyncRoots,
    // holds the root folder as REG_SZ.
    const std::wstring key = kSyncRootManagerKey + L"\\" + shellreg::formatSyncRootId(name, shell.getCurrentUserSid(), user)
        + L"\\UserSyncRoots";
    // ASSERT_TRUE in a void helper only returns from it; the calling test continues unless it
    // checks for fatal failures.
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, key, shell.getCurrentUserSid(), REG_SZ, std::any(wide(root))));
}

void StationTest::makeFolder(const std::string& path)
{
    itemfiles::makeFolder(path);
}

void StationTest::makeFile(const std::string& path)
{
    itemfiles::writePlain(path);
}

std::wstring StationTest::wide(const std::string& text)
{
    return utf8ToWide(text);
}

int StationTest::runTool(const std::string& arguments, std::string& output, const std::string& tool)
{
    // The command line is the tool's path, a space and the arguments as given, so any quoting
    // inside them reaches the tool; the tool's exit code is returned.
    return qmtest::runCommand(qmtest::toolPath(tool) + " " + arguments, output);
}

} // namespace stationtest
