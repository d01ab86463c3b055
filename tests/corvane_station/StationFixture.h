// The program's start-up as far as the application pipe needs it: the machine of the WebSocket
// tests (local cloud, login values, main sync folder with "Docs", windows on the main thread),
// the main sync folder registered in the registry for the current user, the signal station, and
// the pipe thread serving. Clients talk to it over the real pipe.
#pragma once

#include <string>
#include <vector>

#include "CommonPart/pipe/PipeMessenger.h"
#include "tests/corvane_websocket/WebSocketFixture.h"

namespace stationtest {

// One client connection of the application pipe.
class PipeClient {
public:
    PipeClient();
    ~PipeClient();
    bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }
    bool send(const std::wstring& line);
    // The replies to `line`: it is sent, then "isSynchronising" as a marker; every line before
    // the marker's answer is a reply to `line`. A connection the server ended (it ends idle
    // ones) is made again first.
    std::vector<std::wstring> ask(const std::wstring& line);
    bool readLine(std::wstring& line);
    HANDLE handle() const { return pipe_; }

private:
    void open();

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    PipeMessenger messenger_;
};

class StationTest : public wstest::WebSocketTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static bool startPipeThread();
    // Stops the pipe thread (a stop is seen between connections) and waits until its pipe is gone.
    static bool stopPipeThread();
    static bool pipeServed();
    // Writes the file, announces it over the pipe with a "Changed:" line and waits until its
    // upload is queued; the change handler (started here once for the process) handles its
    // events in order, so every change announced before has been dealt with by then. Returns
    // the tasks queued meanwhile, this one last, and leaves the queue empty.
    static std::vector<SyncTask> announceChange(const std::string& path);
    // Registers a sync root in the registry under a cloud user id ("" for the current one).
    void registerRoot(const std::string& provider, const std::string& root, const std::string& userId = {});
    // A folder or file on drive C, made with its parents.
    static void makeFolder(const std::string& path);
    static void makeFile(const std::string& path);
    static std::wstring wide(const std::string& text);
    // qmclient or pipetool run as a separate process; output in `output`.
    static int runTool(const std::string& arguments, std::string& output, const std::string& tool = "qmclient");

    static const std::string kOutside;  // C:\Work, a folder outside every root
};

} // namespace stationtest
