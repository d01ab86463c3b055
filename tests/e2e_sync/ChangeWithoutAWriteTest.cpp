// Changes of a synced file's data that no write call through its name in the sync folder makes,
// made by ordinary programs while Corvane.exe runs: a write through a shared mapping (python's
// mmap) and a write through a second name of the file outside the sync folder (`cp -al`, then an
// append to the outside name). Each reaches the service while the program runs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

using e2e::EndToEndTest;

namespace {

struct Change {
    const char* what;
    const char* serverPath;
    // Puts the file into the sync folder (its Linux path); `outside` is a folder outside it.
    std::function<void(const std::string& local, const std::string& outside)> place;
    // Changes the file's data as the program does; the bytes it holds afterwards.
    std::function<std::string(const std::string& local, const std::string& outside)> change;
};

std::string shell(const std::string& command)
{
    std::string output;
    EXPECT_EQ(qmtest::runCommand(command, output), 0) << command << ": " << output;
    return output;
}

} // namespace

TEST_F(EndToEndTest, ADataChangeWithoutAWriteThroughItsNameReachesTheServiceWhileRunning)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string first(3000, 'a');
    const std::vector<Change> changes{
        {"a write through a shared mapping", "/Sync/mapped.bin",
         [&](const std::string& local, const std::string&) { qmtest::TestMachine::writeFile(local, first); },
         [&](const std::string& local, const std::string&) {
             shell("python3 -c \"import mmap; f = open('" + local + "', 'r+b'); m = mmap.mmap(f.fileno(), 0); "
                   "m[200:219] = b'nineteen bytes here'; m.flush(); m.close(); f.close()\"");
             return first.substr(0, 200) + "nineteen bytes here" + first.substr(219);
         }},
        {"a write through a name outside the sync folder", "/Sync/fromout/o1.txt",
         [&](const std::string& local, const std::string& outside) {
             qmtest::TestMachine::writeFile(outside + "/o/o1.txt", first);
             shell("cp -al " + qmtest::shellQuoted(outside + "/o") + " " +
                   qmtest::shellQuoted(std::filesystem::path(local).parent_path().string()));
         },
         [&](const std::string&, const std::string& outside) {
             shell("echo appended outside >> " + qmtest::shellQuoted(outside + "/o/o1.txt"));
             return first + "appended outside\n";
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string local = localPath(c.serverPath);
        c.place(local, machine.root() + "/outside");
        ASSERT_TRUE(waitUntil([&] { return serverContent(c.serverPath) == first; })) << "uploaded";
        ASSERT_TRUE(waitUntil([&] { return standin::readPlaceholderStateOfPath(local).inSync; })) << "marked in sync";

        const std::string changed = c.change(local, machine.root() + "/outside");
        ASSERT_EQ(qmtest::TestMachine::readFile(local), changed);
        EXPECT_TRUE(waitUntil([&] { return serverContent(c.serverPath) == changed; }, 30))
            << "the service holds the changed bytes while the program runs";
    }
    EXPECT_TRUE(quitCorvane());
}
