// The shared database damaged while Corvane.exe was stopped: the next start finds it, keeps the
// broken file beside itself, tells the user and goes on with a fresh file. The outer client's
// login values went with the broken file, so nothing syncs until the user logs in again (as after
// a first use) and the outer client starts the program; the root's tables then come back from
// the listing, and the edits made while it was stopped reach the service with nothing lost.
#include <filesystem>
#include <fstream>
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

// The files beside the database whose names start with "brevan.db.damaged-".
std::vector<std::string> keptDamagedFiles(const std::string& folder)
{
    std::vector<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("brevan.db.damaged-", 0) == 0)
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

} // namespace

TEST_F(EndToEndTest, ADamagedDatabaseIsKeptAsideAndTheEditsMadeWhileStoppedGoUpAfterTheNextLogin)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> before = serverFiles();
    ASSERT_GE(before.size(), 2u);
    const e2e::ServerFile edited = before[0];
    ASSERT_TRUE(hydratedEqual(edited.path));
    const std::string added = std::string(e2e::kTreeRoot) + "/made while the database was damaged.txt";
    const std::string edit = "edited while the database was damaged\n";
    ASSERT_TRUE(quitCorvane());

    const std::string folder = machine.driveC() + "/ProgramData/OmbrixBrevan/DataBase";
    const std::string database = folder + "/brevan.db";
    fs::resize_file(database, fs::file_size(database) / 2);
    const std::string damagedBytes = readAll(database);
    writeLocal(edited.path, edit);
    writeLocal(added, "new\n");

    startCorvane();
    EXPECT_TRUE(waitUntil([&] { return keptDamagedFiles(folder).size() == 1; }, 30)) << "the broken file is kept";
    const std::vector<std::string> kept = keptDamagedFiles(folder);
    for (const std::string& file : kept)
        EXPECT_EQ(readAll(file), damagedBytes) << "the broken file is kept as it was";
    EXPECT_TRUE(waitUntil([] { return messageBoxes("同步数据库已损坏") == 1; }, 30)) << "the user is told";
    EXPECT_EQ(logCount("Database file is damaged."), 1);

    // The login again, as the outer client asks for it after a first use, then its start. A
    // login turned away while the maintenance service's pipe is busy (mainLogin 5) is tried again.
    std::string output;
    EXPECT_TRUE(waitUntil([&] { return tool("qmclient", {"seed"}, &output) == 0; }, 60)) << output;
    ASSERT_TRUE(quitCorvane());
    startCorvane();
    // The rows that named the version the edit started from went with the damaged file: the edit
    // goes up beside the service's version as a conflict copy, which keeps its name.
    const std::string stem = edited.path.substr(0, edited.path.rfind('.')) + " (冲突副本 ";
    const auto editOnService = [&] {
        for (const e2e::ServerFile& file : serverFiles())
            if (file.path.rfind(stem, 0) == 0)
                return serverContent(file.path);
        return std::optional<std::string>();
    };
    const std::optional<std::string> original = serverContent(edited.path);
    EXPECT_TRUE(waitUntil([&] { return editOnService() == std::optional<std::string>(edit); }))
        << "the edit made while stopped reaches the service";
    EXPECT_EQ(serverContent(edited.path), original) << "the service's version is kept";
    EXPECT_TRUE(waitUntil([&] { return serverContent(added) == std::optional<std::string>("new\n"); }))
        << "the file made while stopped reaches the service";
    EXPECT_TRUE(hydratedEqual(edited.path));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    for (const e2e::ServerFile& file : before)
        EXPECT_TRUE(serverContent(file.path).has_value()) << file.path << " is still on the service";
    EXPECT_EQ(keptDamagedFiles(folder), kept) << "the second start finds a sound database";
    EXPECT_TRUE(quitCorvane());
}
