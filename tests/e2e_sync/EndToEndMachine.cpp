/*
 * Drives end-to-end sync tests on a simulated machine. SetUp installs helper system programs and
 * machine settings, prepare generates a cloud tree and starts the local cloud service, and
 * startCorvane launches the client program and waits until it reports it is synchronising. Tests
 * then act on both sides: on the service through its control API (control, addOnService,
 * makeFolder, outage), and locally through shell processes writing into the sync folder. Results
 * are checked by reading the service's store, its request log, placeholder state dumps and the
 * client's per-user log files, mostly by polling with waitUntil because the client reacts
 * asynchronously. TearDown kills the client and any running service doubles, drops the cloud
 * service and prints the log tail when a test failed.
 */
#include "tests/e2e_sync/EndToEndMachine.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <set>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <strings.h>
#include <sys/wait.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/machine/MachineRoot.h"
#include "platform/process/ProcessTable.h"
#include "platform/services/ServiceRecords.h"
#include "platform/text/CodePages.h"
#include "platform/win32.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/CloudStore.h"
#include "tools/localcloud/cloud/CloudTree.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/RequestLog.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// SetUp writes this into the machine's settings.json as downloadKey, alongside the test salt.
constexpr const char* kDownloadKey = "e2eK3y-24-characters-ok!";


// Wraps a word in single quotes for sh; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Counts non-overlapping matches, because the search resumes after the whole match: "aa" occurs
// twice in "aaaa", not three times.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Ends a child by id and reaps it: SIGKILL, then a bounded wait.
void endChild(pid_t pid)
{
    // kill with 0 or a negative id would signal a whole process group or every process, so only
    // real ids are signalled.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Polls for up to 500 × 10 ms = 5 s; waitpid returns 0 while the child still runs, and any
    // other result ends the loop.
    for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A program killed while it starts may leave its taskkill of other instances running, which
// would end the next instance started: a restart comes once that has ended, as a user's would.
void waitForLeftTaskkill()
{
    // Process names are compared case-insensitively, so TASKKILL.EXE also counts.
    const auto running = [] {
        for (const standin::ProcessRecord& record : standin::listProcesses())
            if (strcasecmp(record.exeName.c_str(), "taskkill.exe") == 0)
                return true;
        return false;
    };
    // Gives the left-over taskkill up to 1000 × 10 ms = 10 s to finish.
    for (int i = 0; i < 1000 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The service doubles the machine's service manager started, ended by their ids.
void endServices()
{
    // Only entries with a positive processId whose state equals SERVICE_RUNNING are killed;
    // stopped or never-started services are skipped.
    const nlohmann::json records = standin::readServiceRecords();
    for (auto it = records.begin(); it != records.end(); ++it) {
        const int pid = it->value("processId", 0);
        if (pid > 0 && it->value("state", 0) == static_cast<int>(SERVICE_RUNNING))
            ::kill(pid, SIGKILL);
    }
}

// Opens the service's cloud.db afresh on each call, so reads see what the service has stored by
// then; if opening fails, use gets an empty user and opened false and must skip its lookups.
template <typename Use>
auto withTree(const std::string& dataFolder, Use use)
{
    qm::localcloud::CloudStore store;
    const bool opened = store.open(dataFolder + "/cloud.db");
    qm::localcloud::CloudTree tree(store);
    const std::string user = opened ? store.defaultAccount().userId : std::string();
    return use(tree, user, opened);
}

// Recurses into items of type 1 as folders and appends every other item as a file, with its path
// built from the parent's; each folder is read as one page from offset 0 of up to 100000 children.
void collectFiles(qm::localcloud::CloudTree& tree, const std::string& user, std::int64_t folder, const std::string& path,
                  std::vector<ServerFile>& files)
{
    const qm::localcloud::ItemPage page = tree.children(user, folder, 0, 100000);
    for (const auto& item : page.items) {
        const std::string itemPath = path + "/" + item.name;
        if (item.type == 1)
            collectFiles(tree, user, item.id, itemPath, files);
        else
            files.push_back({itemPath, item.id, item.size});
    }
}

} // namespace

// A path that cannot be opened yields an empty string, because no bytes reach the stream.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Qt platform is set to offscreen before anything is spawned, so started programs open no
// windows.
void EndToEndTest::SetUp()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    machine.installSystemProgram(qmtest::toolPath("taskkill.exe"), "taskkill.exe");
    machine.installSystemProgram(qmtest::toolPath("regsvr32.exe"), "regsvr32.exe");
    qmtest::useTestSalt();
    ASSERT_TRUE(standin::writeMachineJson("settings.json",
                                          {{"signatureSalt", qmtest::kTestSalt}, {"downloadKey", kDownloadKey}}));
    // The change journal of drive C exists before the first start, as NTFS keeps one.
    ASSERT_EQ(tool("journaltool", {"create", "C"}), 0);
}

// endChild ignores an id of -1, so a client already quit or killed is not signalled again.
void EndToEndTest::TearDown()
{
    endChild(corvane_);
    endServices();
    cloud_.reset();
    // A failure in a run nobody can replay (a cold run, another machine) is read from its output.
    if (HasFailure()) {
        constexpr std::size_t kLastLines = 60;
        const std::vector<std::string> lines = logLines("");
        std::cerr << "The program's last log lines:\n";
        for (std::size_t i = lines.size() > kLastLines ? lines.size() - kLastLines : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    // With QM_KEEP_FAILED set, a failed test's whole machine root is copied to /tmp/kept-<test
    // pid> for inspection.
    if (HasFailure() && std::getenv("QM_KEEP_FAILED"))
        std::system(("cp -a " + machine.root() + " /tmp/kept-" + std::to_string(::getpid())).c_str());
}

// Generates a cloud tree of the given file count (depth 2, width 3, sizes up to 20000 bytes),
// starts the service on the data folder and seeds the client for its first use; any step failing
// aborts the test with the tool's output.
void EndToEndTest::prepare(int files)
{
    std::string output;
    ASSERT_EQ(tool("localcloud", {"generate", "--files", std::to_string(files), "--depth", "2", "--width", "3",
                                  "--max-size", "20000", "--cjk", "0.3", "--blank", "0.3"},
                   &output),
              0)
        << output;
    cloud_ = std::make_unique<qmtest::ServiceProcess>(dataFolder());
    ASSERT_TRUE(cloud_->ready());
    ASSERT_EQ(tool("qmclient", {"seed", "--first-use"}, &output), 0) << output;
}

void EndToEndTest::startSynced(int files)
{
    // Stops here if prepare failed fatally, since starting the client without a service would only
    // add noise.
    ASSERT_NO_FATAL_FAILURE(prepare(files));
    startCorvane();
    ASSERT_TRUE(waitForLog(kScanDone));
}

pid_t EndToEndTest::spawnCorvane()
{
    // Each start writes to its own numbered output file, so the first start writes corvane-0.out
    // and earlier starts' output is kept.
    output_ = machine.root() + "/corvane-" + std::to_string(starts_++) + ".out";
    corvane_ = qmtest::spawnOnMachine(qmtest::toolPath("Corvane.exe"), {}, machine.root(), output_);
    EXPECT_GT(corvane_, 0);
    return corvane_;
}

pid_t EndToEndTest::startCorvane()
{
    spawnCorvane();
    bool ended = false;
    // Every poll both reaps the child if it has exited and asks qmclient whether syncing has
    // begun, for up to 30 s; an early exit ends the wait at once.
    EXPECT_TRUE(waitUntil(
        [&] {
            ended = ::waitpid(corvane_, nullptr, WNOHANG) == corvane_;
            return ended || tool("qmclient", {"is-synchronising"}) == 0;
        },
        30));
    // An early exit is reported with everything the program printed.
    EXPECT_FALSE(ended) << "Corvane.exe ended at its start: " << readAll(output_);
    return corvane_;
}

// Asks the client to quit through qmclient and gives it 30 s; if it does not exit, it is killed.
// Returns whether it exited by itself, and clears the id so TearDown does not signal it again.
bool EndToEndTest::quitCorvane()
{
    tool("qmclient", {"quit"});
    const bool ended = waitUntil([this] { return ::waitpid(corvane_, nullptr, WNOHANG) == corvane_; }, 30);
    if (!ended)
        endChild(corvane_);
    corvane_ = -1;
    return ended;
}

void EndToEndTest::killCorvane()
{
    endChild(corvane_);
    corvane_ = -1;
    // Waits for any taskkill the killed instance started, so it cannot end the next instance.
    waitForLeftTaskkill();
}

// Resolves the control URL from the data folder on each call; an empty URL or a request without a
// response counts as rejected. The failure is recorded but still returned, so callers may add
// their own context.
bool EndToEndTest::control(const std::string& path, const nlohmann::json& body) const
{
    std::string error;
    const std::string url = qm::localcloud::controlUrlOf(dataFolder(), error);
    const bool accepted = !url.empty() && qm::localcloud::controlRequest(url, "POST", path, body, error).has_value();
    EXPECT_TRUE(accepted) << path << ": " << error;
    return accepted;
}

// Without content the entry is added as a folder. The call returns only once the client has
// created the matching local item.
void EndToEndTest::addOnService(const std::string& serverPath, const std::optional<std::string>& content)
{
    nlohmann::json body{{"op", "add"}, {"path", serverPath}};
    if (content)
        body["content"] = *content;
    else
        body["folder"] = true;
    ASSERT_TRUE(control("/control/tree", body)) << serverPath;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(serverPath)); })) << serverPath;
}

// A full outage combines failing HTTP routes with a websocket that refuses connections and drops
// after one message; turning it off sends refused false and dropAfter 0.
void EndToEndTest::outage(bool on)
{
    ASSERT_NO_FATAL_FAILURE(routesFail(on));
    ASSERT_TRUE(control("/control/wss-fault", {{"refused", on}, {"dropAfter", on ? 1 : 0}}));
}

// Turning on adds a status-500 fault for every listed route; turning off clears all faults in one
// call, including any other faults a test set.
void EndToEndTest::routesFail(bool on)
{
    namespace cloud = qm::localcloud;
    const char* const routes[] = {cloud::kUploadPath,   cloud::kFileDeletePath, cloud::kFileRenamePath,
                                  cloud::kFileMovePath, cloud::kFileListPath,   cloud::kFolderListPath,
                                  cloud::kDownloadPath, cloud::kCreateSyncDirPath};
    if (!on) {
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        return;
    }
    for (const char* route : routes)
        ASSERT_EQ(tool("localcloud", {"fault", "*", route, "status", "--status", "500"}), 0) << route;
}

// Every word is shell-quoted so spaces and quotes survive, and stderr is merged into the output,
// which is discarded when no buffer is given.
int EndToEndTest::tool(const std::string& name, const std::vector<std::string>& words, std::string* output) const
{
    std::string command = quoted(qmtest::toolPath(name));
    for (const std::string& word : words)
        command += " " + quoted(word);
    std::string ignored;
    return qmtest::runCommand(command + " 2>&1", output != nullptr ? *output : ignored);
}

// The condition is always checked at least once, and is checked again every 100 ms until it holds
// or the deadline passes.
bool EndToEndTest::waitUntil(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Sums matches across every user profile under Users; a profile without the log file counts zero.
int EndToEndTest::logCount(const std::string& text) const
{
    int count = 0;
    for (const auto& user : fs::directory_iterator(machine.driveC() + "/Users", fs::directory_options::skip_permission_denied))
        count += occurrences(readAll(user.path().string() + "/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log"), text);
    return count;
}

// An empty text matches every line, which TearDown uses to get the whole log.
std::vector<std::string> EndToEndTest::logLines(const std::string& text) const
{
    std::vector<std::string> lines;
    for (const auto& user : fs::directory_iterator(machine.driveC() + "/Users", fs::directory_options::skip_permission_denied)) {
        std::istringstream log(readAll(user.path().string() + "/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
    }
    return lines;
}

bool EndToEndTest::waitForLog(const std::string& text, int count, int seconds) const
{
    return waitUntil([&] { return logCount(text) >= count; }, seconds);
}

// A server path such as /A/b.txt maps to <drive C>/SyncDisk/A/b.txt.
std::string EndToEndTest::localPath(const std::string& serverPath) const
{
    return machine.driveC() + "/SyncDisk" + serverPath;
}

// Prefixes kSyncRoot and turns every slash into a backslash, so /A/b.txt becomes kSyncRoot
// followed by \A\b.txt.
std::string EndToEndTest::windowsPath(const std::string& serverPath)
{
    std::string path = std::string(kSyncRoot) + serverPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Lists files under kTreeRoot only; an unopened store or a missing root gives an empty list.
std::vector<ServerFile> EndToEndTest::serverFiles() const
{
    return withTree(dataFolder(), [](qm::localcloud::CloudTree& tree, const std::string& user, bool opened) {
        std::vector<ServerFile> files;
        std::optional<qm::localcloud::CloudItem> top = opened ? tree.find(user, kTreeRoot) : std::nullopt;
        if (top)
            collectFiles(tree, user, top->id, kTreeRoot, files);
        return files;
    });
}

// Empty when the store cannot be opened, the path is unknown, or the tree holds no content for the
// item.
std::optional<std::string> EndToEndTest::serverContent(const std::string& serverPath) const
{
    return withTree(dataFolder(), [&](qm::localcloud::CloudTree& tree, const std::string& user, bool opened) {
        std::optional<qm::localcloud::CloudItem> item = opened ? tree.find(user, serverPath) : std::nullopt;
        return item ? tree.content(user, item->id) : std::nullopt;
    });
}

std::vector<nlohmann::json> EndToEndTest::requests() const
{
    return qm::localcloud::RequestLog::readFile(dataFolder() + "/requests.jsonl");
}

// Request bodies that are not valid JSON parse to a discarded value and are skipped; non-string
// list entries are kept as their JSON text.
std::vector<std::string> EndToEndTest::deletedPaths() const
{
    std::vector<std::string> paths;
    for (const nlohmann::json& line : requests()) {
        if (line.value("path", "") != qm::localcloud::kFileDeletePath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(line.value("body", "{}"), nullptr, false);
        if (body.is_object() && body.contains("filePathList") && body["filePathList"].is_array())
            for (const auto& path : body["filePathList"])
                paths.push_back(path.is_string() ? path.get<std::string>() : path.dump());
    }
    return paths;
}

// Counts requests whose path matches exactly; query strings or other paths do not count.
size_t EndToEndTest::requestCount(const std::string& path) const
{
    size_t count = 0;
    for (const nlohmann::json& line : requests())
        count += line.value("path", "") == path ? 1 : 0;
    return count;
}

// A file matches when its state dump marks it a placeholder of the server's size and, unless it is
// dehydrated, its local bytes equal the service's. A missing isPlaceholder field counts as
// differing, while a missing dehydrated field skips the byte check. Each difference carries the
// dump for diagnosis.
std::vector<std::string> EndToEndTest::filesNotMatchingServer() const
{
    std::vector<std::string> differing;
    for (const ServerFile& file : serverFiles()) {
        const nlohmann::json item = standin::dumpItem(standin::utf8ToUtf16(windowsPath(file.path)));
        const bool placeholder = item.value("isPlaceholder", false) && item.value("size", std::int64_t{-1}) == file.size;
        const bool bytesEqual = item.value("dehydrated", true) || readAll(localPath(file.path)) == serverContent(file.path);
        if (!placeholder || !bytesEqual)
            differing.push_back(file.path + " " + item.dump());
    }
    return differing;
}

// The content goes through a temporary file that a separate sh process copies onto the target;
// that process is killed after 120 s, and the temporary file is removed whatever the outcome.
bool EndToEndTest::tryWriteLocal(const std::string& serverPath, const std::string& content, std::string* output) const
{
    // The test process runs the stand-in, which the filter never holds: its own write would
    // reach a dehydrated placeholder's blocks behind the filter's back.
    const std::string bytes = machine.root() + "/user-write.bytes";
    {
        std::ofstream out(bytes, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.good())
            return false;
    }
    std::string said;
    const int code = qmtest::runCommand("timeout -s KILL 120 sh -c " + quoted("cat \"$0\" > \"$1\"") + " " +
                                            quoted(bytes) + " " + quoted(localPath(serverPath)) + " 2>&1",
                                        output != nullptr ? *output : said);
    std::remove(bytes.c_str());
    return code == 0;
}

void EndToEndTest::writeLocal(const std::string& serverPath, const std::string& content) const
{
    std::string output;
    EXPECT_TRUE(tryWriteLocal(serverPath, content, &output)) << "the write of " << serverPath << ": " << output;
}

// Opens the path through cftool before reading it, then requires the local bytes to equal the
// service's; each failure names its step.
testing::AssertionResult EndToEndTest::hydratedEqual(const std::string& serverPath) const
{
    std::string output;
    if (tool("cftool", {"open", windowsPath(serverPath)}, &output) != 0)
        return testing::AssertionFailure() << "cftool open " << serverPath << ": " << output;
    const std::optional<std::string> server = serverContent(serverPath);
    if (!server)
        return testing::AssertionFailure() << serverPath << " is not on the service";
    if (readAll(localPath(serverPath)) != *server)
        return testing::AssertionFailure() << serverPath << " holds other bytes than the service's";
    return testing::AssertionSuccess();
}

// Reports regular local files whose server-style path is not on the service; a filesystem error
// stops the walk and returns what was gathered so far.
std::vector<std::string> EndToEndTest::localFilesNotOnServer() const
{
    std::set<std::string> held;
    for (const ServerFile& file : serverFiles())
        held.insert(file.path);
    std::vector<std::string> extra;
    const std::string top = localPath(kTreeRoot);
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string path = std::string(kTreeRoot) + "/" + fs::relative(it->path(), top).string();
        if (held.count(path) == 0)
            extra.push_back(path);
    }
    return extra;
}

// Adds the folder and each file through the control API, waits until every file exists locally,
// then returns the service's ids of the folder's direct children.
std::map<std::string, std::int64_t> EndToEndTest::makeFolder(const std::string& folder, const Files& files)
{
    EXPECT_TRUE(control("/control/tree", {{"op", "add"}, {"path", folder}, {"folder", true}}));
    for (const auto& [name, content] : files)
        EXPECT_TRUE(control("/control/tree", {{"op", "add"}, {"path", folder + "/" + name}, {"content", content}}));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& [name, content] : files)
            if (!fs::exists(localPath(folder + "/" + name)))
                return false;
        return true;
    }));
    return idsIn(folder);
}

// Keeps direct children only: with folder /A, /A/x gives x, /A/B/y is skipped for its further
// slash, and /AB/z is skipped because the character after /A is not a slash.
std::map<std::string, std::int64_t> EndToEndTest::idsIn(const std::string& folder) const
{
    std::map<std::string, std::int64_t> ids;
    for (const ServerFile& file : serverFiles())
        if (file.path.size() > folder.size() && file.path.compare(0, folder.size() + 1, folder + "/") == 0 &&
            file.path.find('/', folder.size() + 1) == std::string::npos)
            ids[file.path.substr(folder.size() + 1)] = file.id;
    return ids;
}

// The words are passed to the shell unquoted, so a test can use redirections, pipes and globs
// inside the local folder.
void EndToEndTest::shellIn(const std::string& folder, const std::string& words) const
{
    std::string output;
    ASSERT_EQ(qmtest::runCommand("cd " + qmtest::shellQuoted(localPath(folder)) + " && " + words, output), 0) << output;
}

// Holds only if every named file has exactly the given bytes, every name listed in ids still has
// the same service id (the item kept its identity rather than being replaced), and the folder has
// no other direct children.
bool EndToEndTest::serviceHolds(const std::string& folder, const Files& content,
                                const std::map<std::string, std::int64_t>& ids) const
{
    const std::map<std::string, std::int64_t> now = idsIn(folder);
    for (const auto& [name, bytes] : content) {
        const auto id = ids.find(name);
        if (serverContent(folder + "/" + name) != std::optional<std::string>(bytes) ||
            (id != ids.end() && (now.count(name) == 0 || now.at(name) != id->second)))
            return false;
    }
    return now.size() == content.size();
}

// sh receives "sh" as $0, so the words become $1, $2 and so on; the script is killed after 60 s.
int EndToEndTest::runShell(const std::string& script, const std::vector<std::string>& words, std::string& output) const
{
    std::string command = "timeout -s KILL 60 sh -c " + qmtest::shellQuoted(script) + " sh";
    for (const std::string& word : words)
        command += " " + qmtest::shellQuoted(word);
    return qmtest::runCommand(command + " 2>&1", output);
}

// Reads through a separate cat process; stderr is merged, so on failure the returned text holds
// the error.
std::string EndToEndTest::localBytes(const std::string& serverPath) const
{
    std::string output;
    EXPECT_EQ(runShell("cat \"$1\"", {localPath(serverPath)}, output), 0) << serverPath;
    return output;
}

// Counts both possible log answers for this path before sending menu command 1, then waits up to
// 30 s for that count to grow, so an answer logged earlier for the same path does not count.
void EndToEndTest::freeUpSpace(const std::string& serverPath)
{
    const std::string path = windowsPath(serverPath);
    const auto answers = [&] { return logCount("不占用电脑空间:" + path) + logCount("未同步文件：" + path); };
    const int before = answers();
    std::string output;
    ASSERT_EQ(tool("qmclient", {"menu-command", "1", path}, &output), 0) << output;
    EXPECT_TRUE(waitUntil([&] { return answers() > before; }, 30)) << "no answer to freeing " << serverPath;
}

} // namespace e2e
