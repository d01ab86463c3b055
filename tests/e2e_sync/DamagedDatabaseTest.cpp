// A database of the program damaged while Corvane.exe was stopped: the next start finds it, keeps
// the broken file beside itself, tells the user and goes on with a fresh file. The shared
// database's login values and the host configuration's server addresses, which the outer client
// writes, went with the broken file, so nothing syncs until the user logs in again (as after a
// first use) and the outer client starts the program; the root's tables then come back from the
// listing. The own change table starts empty and the program goes on. Either way the edits made
// while it was stopped reach the service with nothing lost.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/shelllog/ShellEventLog.h"
#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files beside the database whose names start with its name and ".damaged-".
std::vector<std::string> keptDamagedFiles(const std::string& database)
{
    const fs::path path(database);
    const std::string prefix = path.filename().string() + ".damaged-";
    std::vector<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            kept.push_back(entry.path().string());
    return kept;
}

size_t messageBoxes(const std::string& caption)
{
    size_t count = 0;
    for (const nlohmann::json& event : standin::readShellEvents())
        count += event.value("event", "") == "MessageBox" && event.value("caption", "") == caption;
    return count;
}

void truncateToHalf(const std::string& path)
{
    fs::resize_file(path, fs::file_size(path) / 2);
}

void overwriteWithGarbage(const std::string& path)
{
    const auto size = static_cast<size_t>(fs::file_size(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'g');
}

} // namespace

TEST_F(EndToEndTest, ADamagedDatabaseIsKeptAsideAndTheEditsMadeWhileStoppedGoUp)
{
    struct Case {
        const char* what;
        std::string database;  // below the machine's drive C
        std::function<void(const std::string&)> damage;
        const char* caption;
        bool loginNeeded;
        bool rowsLost; // the rows naming what was last synced went with the file
    };
    const std::string dataBase = "/ProgramData/OmbrixBrevan/DataBase/";
    const std::string hostConfig = "/ProgramData/Halvory/hostConfig.db";
    const Case cases[] = {
        {"shared database cut short", dataBase + "brevan.db", truncateToHalf, "同步数据库已损坏", true, true},
        {"own change table overwritten", dataBase + "ownChanges.db", overwriteWithGarbage, "同步变更记录已损坏", false, false},
        {"host configuration overwritten", hostConfig, overwriteWithGarbage, "服务器配置已损坏", true, false},
        {"host configuration cut short", hostConfig, truncateToHalf, "服务器配置已损坏", true, false},
    };
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> before = serverFiles();
    ASSERT_GE(before.size(), 2u);
    const e2e::ServerFile edited = before[0];
    ASSERT_TRUE(hydratedEqual(edited.path));
    int damaged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string added = std::string(e2e::kTreeRoot) + "/made while damaged " + std::to_string(damaged) + ".txt";
        const std::string edit = std::string("edited while damaged: ") + c.what + "\n";
        ASSERT_TRUE(quitCorvane());

        const std::string database = machine.driveC() + c.database;
        ASSERT_TRUE(fs::exists(database));
        const std::vector<std::string> keptBefore = keptDamagedFiles(database);
        const size_t boxesBefore = messageBoxes(c.caption);
        c.damage(database);
        const std::string damagedBytes = readAll(database);
        const std::optional<std::string> original = serverContent(edited.path);
        writeLocal(edited.path, edit);
        writeLocal(added, "new\n");
        ++damaged;

        startCorvane();
        EXPECT_TRUE(waitUntil([&] { return keptDamagedFiles(database).size() == keptBefore.size() + 1; }, 30))
            << "the broken file is kept";
        for (const std::string& file : keptDamagedFiles(database)) {
            if (std::find(keptBefore.begin(), keptBefore.end(), file) == keptBefore.end()) {
                EXPECT_EQ(readAll(file), damagedBytes) << "the broken file is kept as it was";
            }
        }
        EXPECT_TRUE(waitUntil([&] { return messageBoxes(c.caption) == boxesBefore + 1; }, 30)) << "the user is told";
        EXPECT_TRUE(waitForLog("Database file is damaged.", damaged, 30)) << "the log says it";

        if (c.loginNeeded) {
            // The login again, as the outer client asks for it after a first use, then its start.
            // A login turned away while the maintenance service's pipe is busy (mainLogin 5) is
            // tried again.
            std::string output;
            EXPECT_TRUE(waitUntil([&] { return tool("qmclient", {"seed"}, &output) == 0; }, 60)) << output;
            ASSERT_TRUE(quitCorvane());
            startCorvane();
        }
        if (c.rowsLost) {
            // The rows that named the version the edit started from went with the damaged file:
            // the edit goes up beside the service's version as a conflict copy, which keeps its name.
            const std::string stem = edited.path.substr(0, edited.path.rfind('.')) + " (冲突副本 ";
            const auto editOnService = [&] {
                for (const e2e::ServerFile& file : serverFiles())
                    if (file.path.rfind(stem, 0) == 0 && serverContent(file.path) == std::optional<std::string>(edit))
                        return true;
                return false;
            };
            EXPECT_TRUE(waitUntil(editOnService)) << "the edit made while stopped reaches the service";
            EXPECT_EQ(serverContent(edited.path), original) << "the service's version is kept";
            EXPECT_TRUE(hydratedEqual(edited.path));
        } else {
            EXPECT_TRUE(waitUntil([&] { return serverContent(edited.path) == std::optional<std::string>(edit); }))
                << "the edit made while stopped reaches the service";
            EXPECT_EQ(readAll(localPath(edited.path)), edit);
        }
        EXPECT_TRUE(waitUntil([&] { return serverContent(added) == std::optional<std::string>("new\n"); }))
            << "the file made while stopped reaches the service";
        EXPECT_EQ(keptDamagedFiles(database).size(), keptBefore.size() + 1) << "a later start finds a sound database";
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    for (const e2e::ServerFile& file : before)
        EXPECT_TRUE(serverContent(file.path).has_value()) << file.path << " is still on the service";
    EXPECT_TRUE(quitCorvane());
    EXPECT_EQ(logCount("Database file is damaged."), damaged) << "each damage found once, at the start after it";
}
