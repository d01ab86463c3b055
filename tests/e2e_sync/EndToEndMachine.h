// One emulated machine running the whole system as real processes: `localcloud serve` with a
// generated tree, the outer client's login through `qmclient seed --first-use` (main sync root
// registered), `Corvane.exe` on Qt's offscreen platform, and the tools (`cftool`, `journaltool`,
// `localcloud` sub-commands) a user's other programs stand for. Every process is ended by its
// id when the test ends; waits are bounded and look at log lines, files and the request log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "tests/support/TestMachine.h"
#include "tests/tools_localcloud/ServiceProcess.h"

namespace e2e {

// Where the registered main sync root lies (Windows form) and the generated tree in it.
inline constexpr const char* kSyncRoot = "C:\\SyncDisk";
inline constexpr const char* kTreeRoot = "/Sync";
// The closing line of the first sync's (and the reconciliation's) scan.
inline constexpr const char* kScanDone = "所有未同步文件检索完成";

// A file of the server's tree: its server path ("/Sync/a/b.txt"), id and size.
// The whole content of a local file; empty when it cannot be read.
std::string readAll(const std::string& path);

struct ServerFile {
    std::string path;
    std::int64_t id = 0;
    std::int64_t size = 0;
};

// A case's files on the service, in a folder of its own: name -> content.
using Files = std::map<std::string, std::string>;

class EndToEndTest : public qmtest::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the server's tree, then serves it and logs in; `files` files in a nested tree.
    void prepare(int files = 60);

    // prepare(), then Corvane.exe until its first sync has finished its scan.
    void startSynced(int files);
    pid_t startCorvane();
    // Starts Corvane.exe without waiting for anything (a test that ends it early).
    pid_t spawnCorvane();
    // "quitBrevan" through the application pipe, then a bounded wait for the exit; true when it
    // ended by itself.
    bool quitCorvane();
    void killCorvane();

    // A request to the running service's control interface; true when it was accepted.
    bool control(const std::string& path, const nlohmann::json& body) const;
    // Another device adds a file holding `content` (a folder when none) on the service; waits until
    // its item is here.
    void addOnService(const std::string& serverPath, const std::optional<std::string>& content);
    // The service's passing outage: every sync route answers 500 and the push channel is cut and
    // refused, or all is well again.
    void outage(bool on);
    // Every sync route answers 500 (the push channel stays), or all is well again.
    void routesFail(bool on);
    // Runs a tool of build/bin with the words (each quoted); its exit code, its output in `output`.
    int tool(const std::string& name, const std::vector<std::string>& words, std::string* output = nullptr) const;
    // Polls the condition until it holds or the seconds have passed.
    static bool waitUntil(const std::function<bool()>& condition, int seconds = 60);
    // Waits until the sync program's log holds the text at least `count` times.
    bool waitForLog(const std::string& text, int count = 1, int seconds = 90) const;
    int logCount(const std::string& text) const;
    // The sync program's log lines that hold the text, in their order.
    std::vector<std::string> logLines(const std::string& text) const;

    // The Linux path of a server path's local item ("/Sync/a" -> ".../drive_c/SyncDisk/Sync/a"),
    // and its Windows form.
    std::string localPath(const std::string& serverPath) const;
    static std::string windowsPath(const std::string& serverPath);

    // The server's side, read from its store.
    std::vector<ServerFile> serverFiles() const;
    std::optional<std::string> serverContent(const std::string& serverPath) const;
    // The request log; the paths of every delete request the sync program sent.
    std::vector<nlohmann::json> requests() const;
    std::vector<std::string> deletedPaths() const;
    size_t requestCount(const std::string& path) const;

    // The server files that are not a local placeholder with their size, or that are hydrated
    // with other bytes than the server's (empty when disk and service agree).
    std::vector<std::string> filesNotMatchingServer() const;
    // The local files under the sync folder (as server paths) that the service does not hold.
    std::vector<std::string> localFilesNotOnServer() const;
    // Rewrites the local file of a server path, as a user's editor would: an ordinary program
    // (the shell) copies the bytes from a file outside the sync root, so the machine's filter
    // holds its open as any program's (a dehydrated placeholder is hydrated first, or the open
    // fails while no provider runs). True when the write succeeded; what the shell said in `output`.
    bool tryWriteLocal(const std::string& serverPath, const std::string& content, std::string* output = nullptr) const;
    // The same write, expected to succeed.
    void writeLocal(const std::string& serverPath, const std::string& content) const;
    // Hydrates with `cftool open` and compares the local bytes with the server's. Records no
    // failure itself (it may be polled): a miss says why.
    testing::AssertionResult hydratedEqual(const std::string& serverPath) const;

    // Runs the script with sh (60 s at most), the words as $1, $2, ...; its exit code, what it
    // printed in `output`.
    int runShell(const std::string& script, const std::vector<std::string>& words, std::string& output) const;
    // The local bytes as an ordinary program reads them (a dehydrated file is fetched first).
    std::string localBytes(const std::string& serverPath) const;
    // "Free up space" on the file through the sync program's menu command; waits for its answer.
    void freeUpSpace(const std::string& serverPath);
    // Makes the folder with the files on the service and waits for their placeholders; each
    // file's id by its name.
    std::map<std::string, std::int64_t> makeFolder(const std::string& folder, const Files& files);
    // The ids of the service's items directly in the folder, by name.
    std::map<std::string, std::int64_t> idsIn(const std::string& folder) const;
    // Runs the shell's words in the local folder of the server path.
    void shellIn(const std::string& folder, const std::string& words) const;
    // Whether the service's folder holds just these names, each with the content and, where
    // given, the id expected there.
    bool serviceHolds(const std::string& folder, const Files& content,
                      const std::map<std::string, std::int64_t>& ids) const;

    std::string dataFolder() const { return machine.root() + "/localcloud"; }

private:
    std::unique_ptr<qmtest::ServiceProcess> cloud_;
    pid_t corvane_ = -1;
    std::string output_;
    int starts_ = 0;
};

} // namespace e2e
