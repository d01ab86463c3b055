/*
 * Tests queryMenuItems and sendMenuCommand, the pipe conversation behind the menus, against a
 * scripted pipe double. A query writes the title request and the menu-items request before reading
 * anything. It then parses reply lines until the end line, a deadline, an error or repeated failed
 * reads. A command goes out on a connection of its own. The two MenuFlavour values switch the
 * mount-drive guard and a pause before commands, and the fixture's pipe hooks record write/read
 * order or fail writes.
 */
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/UserConfig.h"
#include "platform/pipes/PipeClientOrder.h"
#include "platform/win32.h"
#include "shell/menu/MenuConversation.h"
#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The flavour with the mount-drive guard and a one-second pause before each command.
const MenuFlavour kTessary{true, 1000ms};
// No guard and no pause.
const MenuFlavour kKestrune{false, 0ms};
// The selection as callers pass it, with paths separated by U+001E; kTwoPathsUtf8 is the same
// selection on the wire.
const std::wstring kTwoPaths = std::wstring(L"C:\\Sync\\p1") + wchar_t(0x1E) + L"C:\\Sync\\p2";
const std::string kTwoPathsUtf8 = "C:\\Sync\\p1\x1e" "C:\\Sync\\p2";

class MenuConversationTest : public qmtest::MachineTest {
protected:
    // The hooks are reset here so a failing test cannot leave writes failing, or order recording
    // on, for the next test.
    void TearDown() override
    {
        standin::failNextPipeClientWrites(0, 0);
        standin::recordPipeClientOrder(false);
        qmtest::MachineTest::TearDown();
    }
    qmtest::LogCapture log;
};

// Flattens each item to id|flags|text, so an empty field shows as two adjacent bars, e.g.
// "0||nnn".
std::vector<std::wstring> texts(const MenuQueryResult& result)
{
    std::vector<std::wstring> out;
    for (const auto& item : result.items)
        out.push_back(item.id + L"|" + item.flags + L"|" + item.text);
    return out;
}

TEST_F(MenuConversationTest, BothRequestsGoOutBeforeTheProgramsAnswerIsRead)
{
    qmtest::AppPipeDouble server;
    standin::recordPipeClientOrder(true);
    const MenuQueryResult result = queryMenuItems(kTwoPaths, kKestrune);
    const std::string order = standin::pipeClientOrder();
    // Everything before the first 'r' must be exactly two writes: "wwr..." gives the prefix "ww",
    // while "wrw..." gives "w" and fails.
    EXPECT_EQ(order.substr(0, order.find('r')), "ww") << "writes (w) and reads or peeks (r) in turn: " << order;
    EXPECT_EQ(result.title, L"Trovik同步空间");
    EXPECT_EQ(texts(result), (std::vector<std::wstring>{L"0|e|保持离线可用", L"1|e|不占用电脑空间"}));
    // The double answers only after the second line: both were sent before the first read.
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"GET_STRINGS:CONTEXT_MENU_TITLE", "GET_MENU_ITEMS:" + kTwoPathsUtf8}));
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(MenuConversationTest, ReplyLinesAreParsedByTheirRules)
{
    struct Case {
        const char* name;
        std::string reply;
        std::wstring title;
        std::vector<std::wstring> items;
    } cases[] = {
        {"colons kept", "STRING:CONTEXT_MENU_TITLE:a:b:\nMENU_ITEM:1:e:x:y:z\nGET_MENU_ITEMS:END\n", L"a:b:", {L"1|e|x:y:z"}},
        {"second title wins", "STRING:CONTEXT_MENU_TITLE:one\nSTRING:CONTEXT_MENU_TITLE:two\nGET_MENU_ITEMS:END\n", L"two", {}},
        {"other keys, short and foreign lines ignored",
         "STRING:OTHER:v\nSTRING:CONTEXT_MENU_TITLE\nMENU_ITEM:0:e\nmenu_item:0:e:t\nNOISE\n\n\xff\xfe\nMENU_ITEM:2:de:t\nGET_MENU_ITEMS:END\n",
         L"", {L"2|de|t"}},
        {"an end line with a tail ends reading", "MENU_ITEM:0:e:a\nGET_MENU_ITEMS:END-tail\nMENU_ITEM:1:e:late\n", L"", {L"0|e|a"}},
        {"several lines in one read, long ones over many",
         "STRING:CONTEXT_MENU_TITLE:" + std::string(1000, 't') + "\nMENU_ITEM:0::" + std::string(300, 'n') + "\nGET_MENU_ITEMS:END\n",
         std::wstring(1000, L't'), {L"0||" + std::wstring(300, L'n')}},
    };
    // The 1000- and 300-character lines cross read boundaries, so the pieces must be joined before
    // a line is parsed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::AppPipeDouble server;
        server.setReply(c.reply);
        const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
        EXPECT_EQ(result.title, c.title);
        EXPECT_EQ(texts(result), c.items);
    }
}

TEST_F(MenuConversationTest, ByteByByteRepliesAndEarlyClosesKeepWhatArrived)
{
    {
        qmtest::AppPipeDouble server;
        // One-byte replies must be reassembled into lines; a close right after the title keeps the
        // title with no items.
        server.replyInSingleBytes();
        const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
        EXPECT_EQ(result.title, L"Trovik同步空间");
        EXPECT_EQ(result.items.size(), 2u);
    }
    {
        qmtest::AppPipeDouble server;
        server.setReply("STRING:CONTEXT_MENU_TITLE:only\n");
        server.closeAfterReply();
        const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
        EXPECT_EQ(result.title, L"only");
        EXPECT_TRUE(result.items.empty());
    }
}

TEST_F(MenuConversationTest, SilenceAndEndlessBytesEndTheConversation)
{
    // Both modes leave the whole result empty, title included, even though the title line was set
    // as the reply.
    for (bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "endless" : "silent");
        qmtest::AppPipeDouble server;
        server.setReply("STRING:CONTEXT_MENU_TITLE:kept\n");
        endless ? server.sendEndlessly() : server.keepSilent();
        const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
        EXPECT_EQ(result.title, L"");
        EXPECT_TRUE(result.items.empty());
    }
}

// A program gone after part of its answer: five failed reads, 50 ms apart, end the
// conversation; what arrived stays.
TEST_F(MenuConversationTest, FiveFailedReadsEndTheConversation)
{
    qmtest::AppPipeDouble server;
    server.setReply("STRING:CONTEXT_MENU_TITLE:cut\nMENU_ITEM:0:e:a\n");
    // The double closes right after sending, so once the two lines are consumed every further read
    // fails.
    server.closeAfterReply();
    const auto start = Clock::now();
    const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.title, L"cut");
    EXPECT_EQ(texts(result), std::vector<std::wstring>{L"0|e|a"});
    EXPECT_GE(took, 250ms) << "five pauses of 50 ms";
    EXPECT_LT(took, 2s) << "not many more, with room for a busy machine";
}

// A title, then nothing while the program keeps the connection: the title stays, and the wait
// ends at the reply deadline.
TEST_F(MenuConversationTest, ATitleFollowedBySilenceIsKept)
{
    qmtest::AppPipeDouble server;
    server.setReply("STRING:CONTEXT_MENU_TITLE:kept\n");
    const auto start = Clock::now();
    const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
    EXPECT_EQ(result.title, L"kept");
    EXPECT_TRUE(result.items.empty());
    // The bound is the reply deadline plus 3 s of slack, so waiting well past kMenuReplyDeadline
    // fails the test.
    EXPECT_LT(Clock::now() - start, kMenuReplyDeadline + 3s);
}

TEST_F(MenuConversationTest, MountDriveGuardLooksAtTheFirstCharacterOnly)
{
    // The stored letter is compared, case-sensitively, with the selection's very first character
    // only. "M" blocks "M:\x..." but not a selection where M:\x comes second, and an empty value
    // never blocks. A blocked query opens no connection and logs the info line.
    struct Case {
        const char* letter;
        std::wstring selection;
        bool queried;
    } cases[] = {
        {"M", std::wstring(L"M:\\x") + wchar_t(0x1E) + L"C:\\y", false},
        {"M", std::wstring(L"C:\\y") + wchar_t(0x1E) + L"M:\\x", true},
        {"m", L"M:\\x", true},  // case-sensitive
        {"", L"M:\\x", true},   // nothing stored
    };
    // The user config needs the config table and a user id before mount_disk_letter can be stored.
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue("userId", "u1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        setUserConfigValue("mount_disk_letter", c.letter);
        qmtest::AppPipeDouble server;
        log.clear();
        const MenuQueryResult result = queryMenuItems(c.selection, kTessary);
        EXPECT_EQ(result.items.empty(), !c.queried);
        EXPECT_EQ(server.connections(), c.queried ? 1 : 0);
        EXPECT_EQ(log.contains(spdlog::level::info, "This is mount disk file. Menu quit."), !c.queried);
    }
    // No double is running here, so the empty result proves nothing by itself; the check is that
    // this flavour logs nothing.
    setUserConfigValue("mount_disk_letter", "M");
    log.clear();
    EXPECT_TRUE(queryMenuItems(L"M:\\x", kKestrune).items.empty());
    EXPECT_TRUE(log.texts(spdlog::level::info).empty()); // the other extension keeps quiet
}

TEST_F(MenuConversationTest, SelectionsWithControlCharactersAreNotSent)
{
    qmtest::AppPipeDouble server;
    // One selection contains a newline that would split the request into two lines, the other a
    // control character. Neither a query nor a command may connect for them.
    for (const std::wstring& selection : {std::wstring(L"C:\\a\nGET_MENU_ITEMS:x"), std::wstring(L"C:\\a\x01")}) {
        EXPECT_TRUE(queryMenuItems(selection, kKestrune).items.empty());
        sendMenuCommand(L"MENU_COMMAND:1", selection, kKestrune);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(MenuConversationTest, CommandsGoOnAConnectionOfTheirOwnWithBusyRetries)
{
    // Four busy failures are retried and the command arrives. A fifth busy failure, or a single
    // ERROR_NO_DATA, gives up with nothing sent.
    struct Case {
        unsigned failures;
        DWORD error;
        bool sent;
    } cases[] = {
        {4, ERROR_PIPE_BUSY, true},
        {5, ERROR_PIPE_BUSY, false},
        {1, ERROR_NO_DATA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        qmtest::AppPipeDouble server;
        standin::failNextPipeClientWrites(c.failures, c.error);
        sendMenuCommand(L"MENU_COMMAND:1", kTwoPaths, kKestrune);
        standin::failNextPipeClientWrites(0, 0);
        // When nothing should arrive, a short sleep gives a late write time to show up before the
        // check.
        if (c.sent)
            ASSERT_TRUE(server.waitForLines(1, 5s));
        else
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.lines(), c.sent ? std::vector<std::string>{"MENU_COMMAND:1:" + kTwoPathsUtf8}
                                         : std::vector<std::string>{});
    }
}

TEST_F(MenuConversationTest, TessarySendsItsCommandAfterASecond)
{
    qmtest::AppPipeDouble server;
    // The kTessary pause happens inside sendMenuCommand, so the call itself takes at least a
    // second.
    const auto start = Clock::now();
    sendMenuCommand(L"MENU_COMMAND:0", L"C:\\Sync\\a", kTessary);
    EXPECT_GE(Clock::now() - start, 1000ms);
    ASSERT_TRUE(server.waitForLines(1, 5s));
    EXPECT_EQ(server.lines()[0], "MENU_COMMAND:0:C:\\Sync\\a");
}

TEST_F(MenuConversationTest, WithoutTheProgramNothingWaits)
{
    // With no double listening, connecting fails at once, so neither call waits out a busy retry
    // or the reply deadline.
    const auto start = Clock::now();
    const MenuQueryResult result = queryMenuItems(L"C:\\Sync\\a", kKestrune);
    sendMenuCommand(L"MENU_COMMAND:0", L"C:\\Sync\\a", kKestrune);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(result.title.empty());
    EXPECT_TRUE(result.items.empty());
}

TEST_F(MenuConversationTest, TwoConcurrentQueriesAreBothAnswered)
{
    qmtest::AppPipeDouble server;
    // With each line delayed 200 ms the two queries overlap; each still gets its own connection
    // and both items.
    server.delayEachLine(200ms);
    auto first = std::async(std::launch::async, [] { return queryMenuItems(L"C:\\Sync\\a", kKestrune); });
    auto second = std::async(std::launch::async, [] { return queryMenuItems(L"C:\\Sync\\b", kKestrune); });
    EXPECT_EQ(first.get().items.size(), 2u);
    EXPECT_EQ(second.get().items.size(), 2u);
    EXPECT_EQ(server.connections(), 2);
}

} // namespace
