// The root command and its sub-commands against the scripted application pipe.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/doubles/explorer/ShellItems.h"
#include "tests/shell_kestrune/KestruneFixture.h"
#include "tests/support/ToolPath.h"

namespace kestrunetest {
namespace {

using namespace std::chrono_literals;

// The module joins these paths with the 0x1E record separator, as kTwoPathsUtf8 shows on the wire.
const std::vector<std::wstring> kTwoPaths = {L"C:\\Sync\\p1", L"C:\\Sync\\p2"};
const std::string kTwoPathsUtf8 = "C:\\Sync\\p1\x1e" "C:\\Sync\\p2";

struct Described {
    std::wstring title;
    std::wstring icon;
};

// Gets the title and icon with no item array and expects both calls to succeed. Each text is freed
// inside text(), so these calls are covered by TearDown's task-memory check.
Described describe(IExplorerCommand* command)
{
    HRESULT result = S_OK;
    Described out;
    out.title = text(result, [&](LPWSTR* t) { return command->GetTitle(nullptr, t); });
    EXPECT_EQ(result, S_OK);
    out.icon = text(result, [&](LPWSTR* t) { return command->GetIcon(nullptr, t); });
    EXPECT_EQ(result, S_OK);
    return out;
}

using RootCommandTest = KestruneTest;

// The double's default reply supplies a title and two entries. The expected icons are the install
// folder's references 110 for the root, and 113 and 112 for the entries.
TEST_F(RootCommandTest, InARootTheTitleAndEntriesComeFromTheSyncProgram)
{
    qmtest::AppPipeDouble server;
    IExplorerCommand* root = makeRoot();
    ASSERT_NE(root, nullptr);
    // The test owns the array's first reference and releases it once the title and icon calls are
    // done.
    auto* items = new qmtest::ShellItemArray(kTwoPaths);
    HRESULT result = E_FAIL;
    EXPECT_EQ(text(result, [&](LPWSTR* t) { return root->GetTitle(items, t); }), L"Trovik同步空间");
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(text(result, [&](LPWSTR* t) { return root->GetIcon(items, t); }), kInstallIcons + L"110");
    EXPECT_EQ(result, S_OK);
    items->Release();
    // The title request alone sent both lines: first the title key, then the menu items with the
    // selection joined by 0x1E.
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"GET_STRINGS:CONTEXT_MENU_TITLE", "GET_MENU_ITEMS:" + kTwoPathsUtf8}));

    IEnumExplorerCommand* enumerator = nullptr;
    ASSERT_EQ(root->EnumSubCommands(&enumerator), S_OK);
    IExplorerCommand* batch[4] = {};
    // fetched starts at 9, so the check below shows the call wrote it.
    ULONG fetched = 9;
    EXPECT_EQ(enumerator->Next(4, batch, &fetched), S_FALSE); // fewer than asked for
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(describe(batch[0]).title, L"保持离线可用");
    EXPECT_EQ(describe(batch[0]).icon, kInstallIcons + L"113");
    EXPECT_EQ(describe(batch[1]).title, L"不占用电脑空间");
    EXPECT_EQ(describe(batch[1]).icon, kInstallIcons + L"112");
    for (IExplorerCommand* command : {batch[0], batch[1]}) {
        EXPECT_EQ(command->Release(), 1u); // the enumerator still holds it
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    // The list went to the enumerator: a second enumeration has nothing.
    IEnumExplorerCommand* second = reinterpret_cast<IEnumExplorerCommand*>(&second);
    EXPECT_EQ(root->EnumSubCommands(&second), E_NOTIMPL);
    EXPECT_EQ(second, nullptr);
    // Releasing the enumerator drops the entries' last references, and the root then reaches 0
    // with nothing else alive.
    EXPECT_EQ(enumerator->Release(), 0u);
    EXPECT_EQ(root->Release(), 0u);
}

TEST_F(RootCommandTest, EachEntryHasThePictureOfItsIdentifier)
{
    qmtest::AppPipeDouble server;
    // The icons follow the id: 0 gives 113, 1 gives 112 and 2 gives 111. Both an unknown id (7)
    // and an empty id fall back to 110, the root's own icon, whatever the flags field holds.
    server.setReply("MENU_ITEM:0:e:a\nMENU_ITEM:1:e:b\nMENU_ITEM:2:e:c\nMENU_ITEM:7:d:d\nMENU_ITEM::e:e\n"
                    "GET_MENU_ITEMS:END\n");
    IExplorerCommand* root = makeRoot();
    std::vector<IExplorerCommand*> commands = subCommandsFor(root, {L"C:\\Work\\A"});
    const std::vector<std::wstring> icons = {L"113", L"112", L"111", L"110", L"110"};
    ASSERT_EQ(commands.size(), icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(describe(commands[i]).icon, kInstallIcons + icons[i]);
        EXPECT_EQ(describe(commands[i]).title, std::wstring(1, L"abcde"[i])); // the title line is not needed
        EXPECT_EQ(commands[i]->GetIcon(nullptr, nullptr), E_INVALIDARG); // the copy's failure is reported
        EXPECT_EQ(commands[i]->EnumSubCommands(nullptr), E_NOTIMPL);
        // An entry's Invoke returns S_OK even without an item array.
        EXPECT_EQ(commands[i]->Invoke(nullptr, nullptr), S_OK);
    }
    // releaseAll releases and clears the vector, leaving only the root's reference for the last
    // Release.
    releaseAll(commands);
    root->Release();
}

TEST_F(RootCommandTest, WithoutAnInstallFolderIconsStartAtTheResourceFolder)
{
    // An empty install value makes the icon references begin at the resource folder itself, with
    // nothing in front of it.
    ASSERT_TRUE(setRegValueText(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                L"Halvory", {REG_SZ, L""}));
    // The other extension in the same process, with its file log as its default logger.
    void* tessary = ::dlopen(qmtest::toolPath("Tessary.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    // With the other extension loaded, this module's message must still reach stdout, so each
    // module keeps a default logger of its own.
    ASSERT_NE(tessary, nullptr);
    qmtest::AppPipeDouble server;
    IExplorerCommand* root = makeRoot();
    std::vector<IExplorerCommand*> commands = subCommandsFor(root, kTwoPaths);
    ASSERT_EQ(commands.size(), 2u);
    // Capture starts only after the list is built, so the check covers output from the describe
    // calls below.
    testing::internal::CaptureStdout();
    EXPECT_EQ(describe(root).icon, L"\\dependent-file\\BrevanResource.dll,-110");
    EXPECT_EQ(describe(commands[0]).icon, L"\\dependent-file\\BrevanResource.dll,-113");
    // Kestrune logs through its own default logger, on the console.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("无法获取云盘安装目录"), std::string::npos);
    releaseAll(commands);
    root->Release();
    ::dlclose(tessary);
}

TEST_F(RootCommandTest, NothingOfferedMeansNoTitleAndNoSubCommands)
{
    // In every case the root ends up with nothing: no program, an answer with only the end line,
    // or a title without entries. Title and enumeration then both answer E_NOTIMPL.
    struct Case {
        const char* name;
        bool serve;
        std::string reply;
    } cases[] = {
        {"no sync program", false, ""},
        {"only the end line", true, "GET_MENU_ITEMS:END\n"},
        {"a title without entries", true, "STRING:CONTEXT_MENU_TITLE:T\nGET_MENU_ITEMS:END\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qmtest::AppPipeDouble> server;
        // Without serve, no double is created and no program answers the pipe.
        if (c.serve) {
            server = std::make_unique<qmtest::AppPipeDouble>();
            server->setReply(c.reply);
        }
        IExplorerCommand* root = makeRoot();
        auto* items = new qmtest::ShellItemArray(kTwoPaths);
        // title points at a writable buffer, so the check below sees whether the failed call
        // overwrote the out pointer.
        wchar_t untouched[] = L"x";
        LPWSTR title = untouched;
        EXPECT_EQ(root->GetTitle(items, &title), E_NOTIMPL);
        EXPECT_EQ(title, untouched); // left alone
        items->Release();
        IEnumExplorerCommand* enumerator = nullptr;
        EXPECT_EQ(root->EnumSubCommands(&enumerator), E_NOTIMPL);
        EXPECT_EQ(enumerator, nullptr);
        // The null check still applies when there is nothing to enumerate.
        EXPECT_EQ(root->EnumSubCommands(nullptr), E_POINTER);
        EXPECT_EQ(root->Invoke(nullptr, nullptr), S_OK);
        // A null icon pointer gives E_INVALIDARG, unlike the E_POINTER that EnumSubCommands
        // answers.
        EXPECT_EQ(root->GetIcon(nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(root->Release(), 0u);
    }
}

// The expectations show the root's answers alternating. A state call and then a flags call give
// the value. The next flags and state calls give ECF_HIDELABEL and ECS_HIDDEN. The following state
// call gives the value again, and calls refused for a null pointer in between do not advance this.
TEST_F(RootCommandTest, StateAndFlagsAlternateOverOneFlag)
{
    qmtest::AppPipeDouble server;
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "with entries" : "nothing offered");
        if (offered)
            server.setReply("MENU_ITEM:0:e:a\nGET_MENU_ITEMS:END\n");
        else
            server.setReply("GET_MENU_ITEMS:END\n");
        IExplorerCommand* root = makeRoot();
        std::vector<IExplorerCommand*> commands = subCommandsFor(root, kTwoPaths);
        // 1 when entries exist and 4 when nothing is offered, for state and flags alike.
        const DWORD value = offered ? 1 : 4;
        // Both start at 99, so each check sees a written value.
        EXPCMDSTATE state = 99;
        EXPCMDFLAGS flags = 99;
        EXPECT_EQ(root->GetState(nullptr, TRUE, &state), S_OK);
        EXPECT_EQ(state, value);
        EXPECT_EQ(root->GetFlags(&flags), S_OK);
        EXPECT_EQ(flags, value);
        EXPECT_EQ(root->GetFlags(&flags), S_OK);
        EXPECT_EQ(flags, ECF_HIDELABEL);
        EXPECT_EQ(root->GetState(nullptr, FALSE, &state), S_OK);
        EXPECT_EQ(state, ECS_HIDDEN);
        // A null out pointer is refused without flipping the flag.
        EXPECT_EQ(root->GetState(nullptr, TRUE, nullptr), E_POINTER);
        EXPECT_EQ(root->GetFlags(nullptr), E_POINTER);
        EXPECT_EQ(root->GetState(nullptr, TRUE, &state), S_OK);
        EXPECT_EQ(state, value);
        // name starts as a non-null GUID, so GUID_NULL below shows the call wrote it.
        GUID name = IID_IUnknown;
        EXPECT_EQ(root->GetCanonicalName(&name), S_OK);
        EXPECT_EQ(name, GUID_NULL);
        HRESULT result = S_OK;
        // The tooltip is refused and no text comes back, which text() reports as "(null)".
        EXPECT_EQ(text(result, [&](LPWSTR* t) { return root->GetToolTip(nullptr, t); }), L"(null)");
        EXPECT_EQ(result, E_NOTIMPL);
        // Entries do not alternate: each answers ECS_ENABLED and ECF_DEFAULT.
        for (IExplorerCommand* command : commands) {
            EXPECT_EQ(command->GetState(nullptr, TRUE, &state), S_OK);
            EXPECT_EQ(state, ECS_ENABLED);
            EXPECT_EQ(command->GetFlags(&flags), S_OK);
            EXPECT_EQ(flags, ECF_DEFAULT);
        }
        releaseAll(commands);
        root->Release();
    }
}

// Each title request opens a new connection and rebuilds the list rather than appending to it, so
// two requests still leave two entries.
TEST_F(RootCommandTest, EveryTitleRequestAsksAgainAndReplacesTheEntries)
{
    qmtest::AppPipeDouble server;
    IExplorerCommand* root = makeRoot();
    auto* items = new qmtest::ShellItemArray(kTwoPaths);
    HRESULT result = S_OK;
    text(result, [&](LPWSTR* t) { return root->GetTitle(items, t); });
    text(result, [&](LPWSTR* t) { return root->GetTitle(items, t); });
    items->Release();
    EXPECT_EQ(server.connections(), 2);
    std::vector<IExplorerCommand*> commands;
    IEnumExplorerCommand* enumerator = nullptr;
    ASSERT_EQ(root->EnumSubCommands(&enumerator), S_OK);
    IExplorerCommand* batch[8] = {};
    ULONG fetched = 0;
    enumerator->Next(8, batch, &fetched);
    EXPECT_EQ(fetched, 2u) << "each entry once";
    commands.assign(batch, batch + fetched);
    enumerator->Release();
    releaseAll(commands);

    // A later request that gets nothing drops the entries of the earlier one.
    text(result, [&](LPWSTR* t) { return root->GetTitle(nullptr, t); });
    server.setReply("GET_MENU_ITEMS:END\n");
    // An empty answer gives E_NOTIMPL and clears the list, so the enumeration that follows finds
    // nothing.
    EXPECT_EQ(text(result, [&](LPWSTR* t) { return root->GetTitle(nullptr, t); }), L"(null)");
    EXPECT_EQ(result, E_NOTIMPL);
    EXPECT_EQ(root->EnumSubCommands(&enumerator), E_NOTIMPL);
    root->Release();
}

// Explorer may call an agile object from several threads at once.
TEST_F(RootCommandTest, ConcurrentCallsOnOneRootKeepItsListAndCountsWhole)
{
    // Four threads each run ten rounds of title request, enumeration, GetState and GetFlags on one
    // root. The alternating values are not checked, only list sizes and the counts reaching zero.
    qmtest::AppPipeDouble server;
    IExplorerCommand* root = makeRoot();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, root] {
            for (int round = 0; round < 10; ++round) {
                std::vector<IExplorerCommand*> commands = subCommandsFor(root, kTwoPaths);
                EXPECT_LE(commands.size(), 2u); // never a list another thread was filling
                EXPCMDSTATE state = 0;
                EXPCMDFLAGS flags = 0;
                root->GetState(nullptr, TRUE, &state);
                root->GetFlags(&flags);
                releaseAll(commands);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(root->Release(), 0u); // TearDown: nothing left alive, no text left unfreed
}

// Items the double builds from "!item" or "!path" fail, and the module leaves them out of the
// selection. When even the count fails, no connection is made and the title is E_NOTIMPL.
TEST_F(RootCommandTest, TheItemsDecideTheSelection)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        bool countFails;
        int connections;
        std::string sent;
    } cases[] = {
        {"items that fail are left out", {L"!item", L"C:\\Sync\\a", L"!path", L"C:\\Sync\\b"}, false, 1,
         "GET_MENU_ITEMS:C:\\Sync\\a\x1e" "C:\\Sync\\b"},
        {"no item gives a path", {L"!path"}, false, 1, "GET_MENU_ITEMS:"},
        {"the count cannot be read: no query", kTwoPaths, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::AppPipeDouble server;
        IExplorerCommand* root = makeRoot();
        // The second argument makes the array's count query fail.
        auto* items = new qmtest::ShellItemArray(c.paths, c.countFails);
        HRESULT result = S_OK;
        text(result, [&](LPWSTR* t) { return root->GetTitle(items, t); });
        EXPECT_EQ(result, c.countFails ? E_NOTIMPL : S_OK);
        items->Release();
        EXPECT_EQ(server.connections(), c.connections);
        // The selection goes in the second line a query sends, after the title key; when every
        // item fails, it is sent empty.
        if (c.connections > 0) {
            ASSERT_TRUE(server.waitForLines(2, 5s));
            EXPECT_EQ(server.lines()[1], c.sent);
        }
        root->Release();
    }
}

// Invoke ignores the items it is handed and sends the selection from the last title request, on a
// new connection and without delay.
TEST_F(RootCommandTest, InvokeSendsTheEntryWithItsTitleRequestsSelectionAtOnce)
{
    qmtest::AppPipeDouble server;
    IExplorerCommand* root = makeRoot();
    std::vector<IExplorerCommand*> commands = subCommandsFor(root, kTwoPaths);
    ASSERT_EQ(commands.size(), 2u);
    // A different selection, so the check below can show it is not the one sent.
    auto* other = new qmtest::ShellItemArray({L"D:\\elsewhere"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(commands[1]->Invoke(other, nullptr), S_OK);
    ASSERT_TRUE(server.waitForLines(3, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "no pause before the command";
    other->Release();
    EXPECT_EQ(server.lines()[2], "MENU_COMMAND:1:" + kTwoPathsUtf8);
    EXPECT_EQ(server.connections(), 2); // a connection of its own
    releaseAll(commands);
    root->Release();
}

} // namespace
} // namespace kestrunetest
