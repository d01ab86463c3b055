// qmclient and pipetool, as separate processes, against the running pipe thread.
#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_station/StationFixture.h"

namespace stationtest {
namespace {

class ToolClientsTest : public StationTest {};

TEST_F(ToolClientsTest, QmclientPrintsTheReplies)
{
    // The folder must exist for the menu cases, which ask about C:\Work\A.
    makeFolder(kOutside + "\\A");
    const struct {
        std::string arguments;
        std::string output;
    } cases[] = {
        {"is-synchronising", "isSynchronising:0\n"},
        {"get-string CONTEXT_MENU_TITLE", "STRING:CONTEXT_MENU_TITLE:Trovik同步空间\n"},
        {"get-string OTHER --wait-ms 300", ""},
        {"get-menu-items 'C:\\Users\\u\\Sync\\Docs' 'C:\\Work\\A'",
         "MENU_ITEM:0:e:保持离线可用\nMENU_ITEM:1:e:不占用电脑空间\nGET_MENU_ITEMS:END\n"},
        {"get-menu-items 'C:\\Work\\A'", "MENU_ITEM:2:e:同步该文件夹\nGET_MENU_ITEMS:END\n"},
        {"changed 1 1A2B 10 'C:\\Work\\A\\x.txt'", ""},
        {"send-line 'Changed:1'", ""},
        {"start-compare", ""},
        {"stop-compare", ""},
    };
    // Each row runs a new process and must exit 0 and print exactly the expected text. Output
    // depends on the paths: a root path together with an outside folder gives items 0 and 1, the
    // outside folder alone gives item 2, and a string the server lacks prints nothing within 300
    // ms.
    for (const auto& row : cases) {
        std::string output;
        EXPECT_EQ(runTool(row.arguments, output), 0) << row.arguments;
        EXPECT_EQ(output, row.output) << row.arguments;
    }
    std::string output;
    // With no paths, only the end marker is printed.
    EXPECT_EQ(runTool("get-menu-items", output), 0);
    EXPECT_EQ(output, "GET_MENU_ITEMS:END\n");
    // Exit code 2 marks a rejected command line, here a changed command with too few fields.
    EXPECT_EQ(runTool("changed 1 2", output), 2) << "too few fields is a wrong command line";
}

TEST_F(ToolClientsTest, PipetoolAndQmclientQuit)
{
    const std::string name = wideToUtf8(PipeMessenger::applicationPipeName().substr(9));  // after \\.\pipe\ .
    std::string output;
    // One queued task makes the isSynchronising answer 1. Clearing the queue afterwards keeps it
    // from affecting the quit check.
    SyncTaskQueue::push(syncfiletest::task(1, kDocs + "\\a.txt", 5));
    EXPECT_EQ(runTool("send " + name + " isSynchronising --replies 1", output, "pipetool"), 0);
    EXPECT_EQ(output, "isSynchronising:1\n");
    SyncTaskQueue::clear();
    EXPECT_EQ(runTool("quit", output), 0);
    // After quit the pipe stops being served, so a later client cannot connect and exits non-zero.
    EXPECT_TRUE(waitFor([] { return !pipeServed(); }));
    EXPECT_NE(runTool("is-synchronising", output), 0) << "nobody serves the pipe after quit";
}

} // namespace
} // namespace stationtest
