// The crash sweep: Corvane.exe killed with SIGKILL over and over (QM_CRASH_KILLS rounds, 5 by
// default, one per phase) at a moment of its work (an upload, a hydration, a listing, the
// handling of the service's pushes, the start), while a workload changes files locally with the
// program running, locally while it is stopped and on the service. The three pools of files are
// disjoint: what the user changes the service never changes, and the reverse. After the last
// round (and every few rounds) the sweep checks that disk and service agree, that the service
// holds the user's last bytes of every file the user changed and otherwise its own bytes, that
// only the user's files were uploaded and nothing deleted, and that no placeholder is left
// partly filled and changed. The seed (QM_CRASH_SEED overrides it) replays a run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "tests/e2e_crash/CrashFixture.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/ToolPath.h"

namespace {

namespace fs = std::filesystem;
using crash::folderOf;
using crash::fromEnvironment;
using crash::nameOf;
using crash::sleepMs;
using Clock = std::chrono::steady_clock;

enum class Phase { Upload, Hydration, Listing, Push, Start };
constexpr int kPhases = 5;
constexpr const char* kPhaseNames[kPhases] = {"upload", "hydration", "listing", "push", "start"};
constexpr int kSettleEvery = 3;
// The line of an upload reply for a file written again while it was sent.
constexpr const char* kChangedDuringUpload = "The file changed during its upload";

// Ends a helper process by its id if it has not ended by itself within the seconds.
void reap(pid_t pid, int seconds)
{
    if (pid <= 0)
        return;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        sleepMs(50);
    }
}

class CrashSweep : public crash::SweepTest {
protected:
    void SetUp() override
    {
        SweepTest::SetUp();
        rounds_ = seedSweep("crash sweep", "kills", kPhases);
    }

    // Where a failure was found, to replay it.
    std::string where() const
    {
        return "[seed " + std::to_string(seed_) + ", round " + std::to_string(round_) + ", phase " + phaseName_ + "] ";
    }

    std::string text(const std::string& head) { return head + "\n" + std::string(static_cast<size_t>(between(0, 4000)), 'x'); }

    // The synced tree split into the user's files, the service's files and files nobody changes.
    void prepareSweep()
    {
        ASSERT_NO_FATAL_FAILURE(startSynced(36));
        scansBefore_ = 0;
        std::vector<e2e::ServerFile> files = serverFiles();
        std::shuffle(files.begin(), files.end(), random_);
        ASSERT_GE(files.size(), 30u);
        for (const e2e::ServerFile& file : files) {
            expected_[file.path] = serverContent(file.path).value_or("<none>");
            folders_.insert(folderOf(file.path));
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (i < 8) {
                ASSERT_TRUE(hydratedEqual(files[i].path)) << files[i].path;
                userFiles_.push_back(files[i].path);
            } else if (i < 18) {
                serviceFiles_.push_back(files[i].path);
            }
        }
    }

    std::string randomFolder() { return *std::next(folders_.begin(), pick(static_cast<int>(folders_.size()))); }

    // A file of the user's pool, now and then a new one.
    std::string userTarget()
    {
        if (pick(4) == 0)
            return randomFolder() + "/made by the user " + std::to_string(round_) + "-" + std::to_string(pick(1000)) + ".txt";
        return userFiles_[static_cast<size_t>(pick(static_cast<int>(userFiles_.size())))];
    }

    // The user's write, a change of the user's only once it succeeded: a file the program had
    // dehydrated cannot be opened while no program serves it, as any program finds.
    void userWrite(const std::string& path, const std::string& when)
    {
        const std::string bytes = text("written by the user in round " + std::to_string(round_) + " " + when);
        if (!tryWriteLocal(path, bytes)) {
            ++refusedWrites_;
            return;
        }
        if (std::find(userFiles_.begin(), userFiles_.end(), path) == userFiles_.end())
            userFiles_.push_back(path);
        expected_[path] = bytes;
        userChanged_.insert(path);
    }

    void serviceTool(const std::vector<std::string>& words)
    {
        std::string output;
        EXPECT_EQ(tool("localcloud", words, &output), 0) << where() << output;
    }

    std::string serviceName(const char* what) const
    {
        return std::string(what) + " by the service " + std::to_string(round_) + "-" + std::to_string(serviceOps_) + ".txt";
    }

    // One change on the service's side: add, change, rename, move or delete a service file.
    void serviceChange()
    {
        ++serviceOps_;
        const int op = serviceFiles_.size() < 4 ? 0 : pick(5);
        if (op == 0) {
            const std::string path = randomFolder() + "/" + serviceName("added");
            const std::string bytes = text("added " + path);
            serviceTool({"add", path, "--content", bytes});
            expected_[path] = bytes;
            serviceFiles_.push_back(path);
            return;
        }
        const size_t at = static_cast<size_t>(pick(static_cast<int>(serviceFiles_.size())));
        const std::string path = serviceFiles_[at];
        if (op == 1) {
            const std::string bytes = text("changed on the service in round " + std::to_string(round_));
            serviceTool({"change", path, "--content", bytes});
            expected_[path] = bytes;
            return;
        }
        if (op == 4) {
            serviceTool({"delete", path});
            expected_.erase(path);
            serviceFiles_.erase(serviceFiles_.begin() + static_cast<long>(at));
            return;
        }
        std::string target = folderOf(path) + "/" + serviceName("renamed");
        if (op == 2) {
            serviceTool({"rename", path, nameOf(target)});
        } else {
            const std::string folder = randomFolder();
            target = folder + "/" + nameOf(path);
            if (folder == folderOf(path) || expected_.count(target) != 0)
                return;
            serviceTool({"move", path, folder});
        }
        expected_[target] = expected_[path];
        expected_.erase(path);
        serviceFiles_[at] = target;
    }

    void start()
    {
        scansBefore_ = logCount(e2e::kScanDone);
        startCorvane();
    }

    void kill(Phase phase, bool atTheMoment)
    {
        killCorvane();
        ++kills_[static_cast<int>(phase)];
        missed_[static_cast<int>(phase)] += atTheMoment ? 0 : 1;
    }

    // A kill at no moment in particular.
    void plainKill()
    {
        killCorvane();
        ++plainKills_;
    }

    // While running: a user write whose upload the service holds or never answers, at times
    // written again while held. The held reply lands before the kill, or lands while the next
    // upload hangs (the kill right after the reply was handled), or is still held at the kill.
    void duringUpload()
    {
        const bool hold = pick(2) == 0;
        fault("POST", qm::localcloud::kUploadPath, {hold ? "hold" : "hang"});
        const size_t sent = requestCount(qm::localcloud::kUploadPath);
        const std::string path = userTarget();
        userWrite(path, "while its upload was held");
        const bool reached = waitForRequest(qm::localcloud::kUploadPath, sent + 1, 30);
        if (hold && pick(2) == 0)
            userWrite(path, "again while the first upload was held");
        const int release = pick(3);
        if (release == 0) {
            clearFaults();
        } else if (release == 1 && hold) {
            const int changed = logCount(kChangedDuringUpload);
            fault("POST", qm::localcloud::kUploadPath, {"hang"}); // the held reply goes out
            waitUntil([&] { return inSync(path) || logCount(kChangedDuringUpload) > changed; }, 10);
        }
        sleepMs(release == 1 ? 0 : between(0, 400));
        kill(Phase::Upload, reached);
        clearFaults();
    }

    // While running: a large file added on the service is opened and its download slowed; the
    // kill lands once part of it is on the disk.
    void duringHydration()
    {
        const std::string large = randomFolder() + "/" + serviceName("large");
        std::string bytes;
        for (int i = 0; bytes.size() < 384 * 1024; ++i)
            bytes += "block " + std::to_string(i) + " of " + large + "\n";
        ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", large}, {"content", bytes}})) << where();
        expected_[large] = bytes;
        const bool placed = waitUntil([&] { return itemState(large).value("isPlaceholder", false); }, 30);
        fault("GET", qm::localcloud::kDownloadLocationPath, {"slow", "--rate", "65536"});
        const pid_t opener = placed ? qmtest::spawnOnMachine(qmtest::toolPath("cftool"), {"open", windowsPath(large)},
                                                             machine.root(), machine.root() + "/open.out")
                                    : -1;
        const bool reached = opener > 0 && waitUntil([&] { return itemState(large).value("holdsData", false); }, 30);
        sleepMs(between(0, 300));
        kill(Phase::Hydration, reached);
        reap(opener, 90);
        clearFaults();
        const nlohmann::json item = itemState(large);
        if (placed) {
            EXPECT_TRUE(item.value("isPlaceholder", false) && item.value("inSync", false))
                << where() << "the killed hydration left " << item.dump();
        }
    }

    // While running: a new folder of the service, listed with its pages slowed as a program
    // opens it. Or, at the restart, the start's listing with its pages slowed.
    void duringListing(bool atTheStart)
    {
        const std::string folder =
            randomFolder() + "/folder of the service " + std::to_string(round_) + "-" + std::to_string(serviceOps_);
        serviceTool({"add", folder, "--folder"});
        for (int i = 0; i < 3; ++i) {
            const std::string path = folder + "/" + serviceName("listed") + std::to_string(i);
            const std::string bytes = text("listed " + path);
            serviceTool({"add", path, "--content", bytes});
            expected_[path] = bytes;
        }
        fault("GET", qm::localcloud::kFileListPath, {"slow", "--rate", "2000"});
        const size_t listed = requestCount(qm::localcloud::kFileListPath);
        pid_t lister = -1;
        if (atTheStart) {
            start();
        } else if (waitUntil([&] { return fs::exists(localPath(folder)); }, 30)) {
            lister = qmtest::spawnOnMachine(qmtest::toolPath("cftool"), {"enum", windowsPath(folder)}, machine.root(),
                                            machine.root() + "/enum.out");
        }
        const bool reached = waitForRequest(qm::localcloud::kFileListPath, listed + 1, 30);
        sleepMs(between(0, 1500));
        kill(Phase::Listing, reached);
        reap(lister, 60);
        clearFaults();
    }

    // While running: a burst of the service's changes, the kill while they are applied.
    void duringPush()
    {
        const int count = between(2, 5);
        for (int i = 0; i < count; ++i)
            serviceChange();
        sleepMs(between(0, 500));
        kill(Phase::Push, true);
    }

    // At the restart: the kill at a varied delay after the start, at times after a user write in
    // the start's window.
    void duringStart()
    {
        spawnCorvane();
        sleepMs(between(0, 1500));
        if (pick(2) == 0)
            userWrite(userTarget(), "while the program started");
        sleepMs(between(0, 1500));
        kill(Phase::Start, true);
    }

    void round(Phase phase)
    {
        phaseName_ = kPhaseNames[static_cast<int>(phase)];
        userWrite(userTarget(), "while the program ran");
        const bool listingAtStart = phase == Phase::Listing && pick(2) == 0;
        if (phase == Phase::Upload)
            duringUpload();
        else if (phase == Phase::Hydration)
            duringHydration();
        else if (phase == Phase::Listing && !listingAtStart)
            duringListing(false);
        else if (phase == Phase::Push)
            duringPush();
        else
            plainKill(); // stopped for the offline work; the phase's kill comes at the start
        userWrite(userTarget(), "while the program was stopped");
        serviceChange();
        if (listingAtStart)
            duringListing(true);
        if (phase == Phase::Start)
            duringStart();
        start();
        serviceChange();
    }

    // Every server path with the bytes the sweep gave it, and no other file on the service.
    std::vector<std::string> serviceDifferences() const
    {
        std::vector<std::string> differences;
        for (const auto& [path, bytes] : expected_) {
            const std::optional<std::string> now = serverContent(path);
            if (!now || *now != bytes)
                differences.push_back(path + (now ? " holds " + std::to_string(now->size()) + " bytes, not " +
                                                        std::to_string(bytes.size())
                                                  : std::string(" is missing")));
        }
        for (const e2e::ServerFile& file : serverFiles())
            if (expected_.count(file.path) == 0)
                differences.push_back(file.path + " is on the service and should not be");
        return differences;
    }

    // Local files that are placeholders partly filled by a transfer and read as changed.
    std::vector<std::string> partlyFilledAndChanged() const
    {
        std::vector<std::string> found;
        const std::string top = localPath(e2e::kTreeRoot);
        for (const auto& entry : fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied)) {
            if (!entry.is_regular_file())
                continue;
            const std::string serverPath = e2e::kTreeRoot + entry.path().string().substr(top.size());
            const nlohmann::json item = itemState(serverPath);
            if (item.value("isPlaceholder", false) && item.value("dehydrated", false) && item.value("holdsData", false)
                && !item.value("inSync", false))
                found.push_back(item.dump());
        }
        return found;
    }

    void settleAndCheck()
    {
        EXPECT_TRUE(waitForLog(e2e::kScanDone, scansBefore_ + 1)) << where() << "the start's scan ended";
        const bool settled = waitUntil([&] { return serviceDifferences().empty() && filesNotMatchingServer().empty(); }, 90);
        ++settles_;
        EXPECT_TRUE(settled) << where() << "disk and service settle";
        EXPECT_EQ(serviceDifferences(), std::vector<std::string>()) << where() << "the service holds the sweep's bytes";
        EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>()) << where() << "disk and service agree";
        for (const std::string& path : uploadedPaths())
            EXPECT_EQ(userChanged_.count(path), 1u) << where() << "uploaded without a change of the user's: " << path;
        EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << where() << "the user deleted nothing";
        EXPECT_EQ(partlyFilledAndChanged(), std::vector<std::string>()) << where();
    }

    void report(Clock::duration took) const
    {
        std::cout << "crash sweep: seed " << seed_ << ", " << round_ << " of " << rounds_ << " rounds in "
                  << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s; kills";
        for (int phase = 0; phase < kPhases; ++phase)
            std::cout << " " << kPhaseNames[phase] << " " << kills_[phase] << " (" << missed_[phase] << " before the moment)";
        std::cout << "; " << plainKills_ << " more kills to stop it; " << refusedWrites_
                  << " user writes refused; uploads sent " << requestCount(qm::localcloud::kUploadPath) << " for " << userChanged_.size()
                  << " files the user changed; " << serviceOps_ << " service changes; " << settles_ << " settles"
                  << std::endl;
    }

    int rounds_ = 0;
    int round_ = 0;
    std::string phaseName_ = "setup";
    int scansBefore_ = 0;
    int serviceOps_ = 0;
    int settles_ = 0;
    int plainKills_ = 0;
    int refusedWrites_ = 0;
    int kills_[kPhases] = {};
    int missed_[kPhases] = {};
    std::map<std::string, std::string> expected_;
    std::set<std::string> userChanged_;
    std::set<std::string> folders_;
    std::vector<std::string> userFiles_;
    std::vector<std::string> serviceFiles_;
};

} // namespace

TEST_F(CrashSweep, EveryKillLeavesTheUsersAndTheServicesBytesWhereTheyBelong)
{
    const Clock::time_point began = Clock::now();
    ASSERT_NO_FATAL_FAILURE(prepareSweep());
    for (round_ = 1; round_ <= rounds_; ++round_) {
        ASSERT_NO_FATAL_FAILURE(round(static_cast<Phase>((round_ - 1) % kPhases))) << where();
        if (round_ % kSettleEvery == 0 && round_ < rounds_) {
            phaseName_ = "settle after " + phaseName_;
            settleAndCheck();
        }
        if (HasFailure())
            break;
    }
    round_ = std::min(round_, rounds_);
    phaseName_ = "final settle";
    settleAndCheck();
    EXPECT_TRUE(quitCorvane()) << where() << "the program quits cleanly";
    report(Clock::now() - began);
}
