/*
 * Drives the context-menu handler through the fixture and checks what reaches the scripted pipe
 * server and Explorer's menu. The tests cover how Initialize reads a file list, and how the
 * server's reply becomes one popup between two separators. They also cover how entry flags and ids
 * choose state and picture, how failed menu insertions are reported, how commands are sent after a
 * delay, and which command strings GetCommandString copies. The selection set by initialize is
 * what each query and command sends, so initialize comes first and a menu query must precede any
 * invoke or command-string lookup that succeeds.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shell_tessary/ContextMenuFixture.h"

namespace {

using namespace std::chrono_literals;
using qmtest::ContextMenuTest;
using qmtest::kFirstCommand;
using qmtest::popupOf;
using qmtest::SelectionDataObject;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Joins the selected paths in the lines sent to the server, so a, b, c are sent as a, separator,
// b, separator, c.
const std::string kSeparator = "\x1e";

TEST_F(ContextMenuTest, InitializeJoinsTheFileListAndRefusesWhatIsNone)
{
    const std::wstring longPath = L"C:\\Sync\\" + std::wstring(300, L'n');
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        SelectionDataObject::ListForm form;
        HRESULT result;
        std::string sent; // the selection of the next menu query
    } cases[] = {
        {"three files", {L"a", L"b", L"c"}, SelectionDataObject::ListForm::Wide, S_OK, "a" + kSeparator + "b" + kSeparator + "c"},
        // read by its own length: a path over MAX_PATH passes whole, never cut
        {"long path", {longPath, L"d"}, SelectionDataObject::ListForm::Wide, S_OK,
         "C:\\Sync\\" + std::string(300, 'n') + kSeparator + "d"},
        {"no files", {}, SelectionDataObject::ListForm::Wide, E_FAIL, ""},
        {"ANSI list", {L"a"}, SelectionDataObject::ListForm::Ansi, E_FAIL, ""},
        {"offset past the block", {L"a"}, SelectionDataObject::ListForm::BadOffset, E_FAIL, ""},
    };
    // Cases run in order on one object, so "no files" following "long path" and expecting an empty
    // selection shows that a refused Initialize drops the selection held before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(initialize(c.paths, c.form), c.result);
        // The query's result is not checked here, only the line it sends to the server.
        HRESULT result = E_UNEXPECTED;
        queryMenu(result);
        EXPECT_EQ(server.lines().back(), "GET_MENU_ITEMS:" + c.sent);
    }
    // A data object whose GetData fails and a null data object are refused with different codes;
    // the global-memory count after them covers every case above.
    auto* failing = new SelectionDataObject({L"a"});
    failing->failGetData(DV_E_FORMATETC);
    EXPECT_EQ(init->Initialize(nullptr, failing, nullptr), E_FAIL);
    failing->Release();
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(standin::liveGlobalBlocks(), 0);
}

TEST_F(ContextMenuTest, TheProgramsEntriesBecomeOnePopupBetweenSeparators)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    HRESULT result = E_UNEXPECTED;
    const Json tree = queryMenu(result, 1);
    // QueryContextMenu reports the largest offset used plus one: two entries at offsets 0 and 1
    // give 2.
    EXPECT_EQ(result, 2);
    // Inserted at position 1, the handler's separator, popup and separator sit between "x" and
    // "y", five entries in all.
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[0]["text"], "x");
    EXPECT_EQ(tree[1]["type"], MFT_SEPARATOR);
    EXPECT_EQ(tree[3]["type"], MFT_SEPARATOR);
    EXPECT_EQ(tree[4]["text"], "y");
    const Json& popup = popupOf(tree);
    EXPECT_EQ(popup["text"], "Trovik同步空间");
    EXPECT_EQ(popup["bitmapSize"], Json({16, 16}));
    const Json& entries = popup["submenu"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["id"], kFirstCommand);
    EXPECT_EQ(entries[0]["text"], "保持离线可用");
    EXPECT_EQ(entries[0]["state"], MFS_ENABLED);
    EXPECT_EQ(entries[1]["id"], kFirstCommand + 1);
    EXPECT_EQ(entries[1]["text"], "不占用电脑空间");
    // Three different pictures: the title's and one per entry.
    const auto title = standin::bitmapOf(reinterpret_cast<HBITMAP>(popup["bitmap"].get<std::uintptr_t>()));
    const auto first = standin::bitmapOf(reinterpret_cast<HBITMAP>(entries[0]["bitmap"].get<std::uintptr_t>()));
    const auto second = standin::bitmapOf(reinterpret_cast<HBITMAP>(entries[1]["bitmap"].get<std::uintptr_t>()));
    ASSERT_TRUE(title && first && second);
    EXPECT_NE(title->pixels, first->pixels);
    EXPECT_NE(first->pixels, second->pixels);
    // One pipe conversation in all: Initialize did not connect, only the query did.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ContextMenuTest, EntryFlagsAndIdsChooseStateAndPicture)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    // Each MENU_ITEM line carries an id, a flag and a text: here id 2 with flag d, and id 7 with
    // flag e.
    server.setReply("STRING:CONTEXT_MENU_TITLE:T\nMENU_ITEM:2:d:同步该文件夹\nMENU_ITEM:7:e:other\nGET_MENU_ITEMS:END\n");
    HRESULT result = E_UNEXPECTED;
    const Json entries = popupOf(queryMenu(result))["submenu"];
    // Still 2, as two entries use offsets 0 and 1.
    EXPECT_EQ(result, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["state"], MFS_DISABLED); // greyed, cannot be picked
    EXPECT_EQ(entries[0]["bitmapSize"], Json({16, 16}));
    EXPECT_EQ(entries[1]["state"], MFS_ENABLED);
    EXPECT_EQ(entries[1]["bitmap"], 0); // no picture for another id
    EXPECT_FALSE(entries[1].contains("bitmapSize"));

    server.setReply("STRING:CONTEXT_MENU_TITLE:T\nGET_MENU_ITEMS:END\n");
    EXPECT_EQ(queryMenu(result).size(), 2u); // a title alone adds nothing
    // No offset is used, so the result drops to 0.
    EXPECT_EQ(result, 0);
}

TEST_F(ContextMenuTest, DefaultOnlyMenusAskTheProgramNothing)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    HRESULT result = E_UNEXPECTED;
    // With CMF_DEFAULTONLY the handler adds nothing, and the connection count shows it never
    // contacts the server.
    EXPECT_EQ(queryMenu(result, 1, CMF_DEFAULTONLY).size(), 2u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ContextMenuTest, AFailedInsertionReturnsItsErrorAndKeepsWhatWasInserted)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    // Counted once before the loop: every case must leave the live menu count where it started.
    const long menusBefore = standin::liveMenus();
    struct Case {
        const char* name;
        unsigned after; // insertions that succeed first
        DWORD error;
        HRESULT result;
        std::size_t entries; // in Explorer's menu ("x", "y" included)
        std::size_t popupEntries;
    } cases[] = {
        {"first separator (not looked at)", 0, ERROR_NOT_ENOUGH_MEMORY, 2, 4, 2},
        {"popup", 1, ERROR_ACCESS_DENIED, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 3, 0},
        {"popup, no error code", 1, 0, E_FAIL, 3, 0},
        {"first entry", 3, ERROR_NOT_ENOUGH_MEMORY, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), 5, 0},
        {"second entry", 4, ERROR_NOT_ENOUGH_MEMORY, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), 5, 1},
    };
    // The handler inserts a separator, the popup, a second separator, then the entries into the
    // popup. A failing first separator is ignored, giving x, popup, separator, y and result 2. Any
    // later failure stops the query with the Win32 error as an HRESULT, or with E_FAIL when that
    // error is 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count includes Explorer's two own insertions, so after = 3 lets the separator, popup
        // and second separator in and fails the first entry.
        standin::failNextMenuInsertion(c.error, c.after + 2); // after Explorer's own two
        HRESULT result = E_UNEXPECTED;
        const Json tree = queryMenu(result);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(tree.size(), c.entries);
        std::size_t popupEntries = 0;
        for (const Json& entry : tree)
            popupEntries += entry.contains("submenu") ? entry["submenu"].size() : 0;
        EXPECT_EQ(popupEntries, c.popupEntries);
        // An inserted popup goes with Explorer's menu in queryMenu's DestroyMenu, so an unchanged
        // count covers both inserted and refused popups.
        EXPECT_EQ(standin::liveMenus(), menusBefore); // a popup not inserted is destroyed
    }
}

TEST_F(ContextMenuTest, InvokeSendsTheNamedEntryAfterTheDelay)
{
    ASSERT_EQ(initialize({L"p1", L"p2"}), S_OK);
    EXPECT_EQ(invokeOffset(0), E_FAIL); // before any menu there are no entries
    HRESULT result = E_UNEXPECTED;
    queryMenu(result);
    ASSERT_EQ(result, 2);
    struct Case {
        const char* name;
        std::function<HRESULT()> invoke;
    } sending[] = {
        {"offset 1", [&] { return invokeOffset(1); }},
        {"wide verb of entry 2", [&] { return invokeVerb(L"1"); }},
    };
    // Includes the query's GET_MENU_ITEMS line already recorded, so each send must add exactly
    // one.
    std::size_t expectedLines = server.lines().size();
    for (const auto& c : sending) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        EXPECT_EQ(c.invoke(), S_OK);
        // InvokeCommand returns only after at least one second has passed.
        EXPECT_GE(Clock::now() - start, 1000ms);
        expectedLines += 1;
        // Waits up to five seconds for the server to record the new line.
        ASSERT_TRUE(server.waitForLines(expectedLines, 5s));
        // Offset 1 and the wide verb "1" name the same entry, so both send the same command with
        // the two paths joined.
        EXPECT_EQ(server.lines().back(), "MENU_COMMAND:1:p1" + kSeparator + "p2");
    }
    // Each call below is refused. Offset 2 is past the two entries, verb "9" names none, and an
    // ANSI verb string without the Unicode mask is not accepted. The remaining two have a cbSize
    // eight bytes short and a null info pointer.
    CMINVOKECOMMANDINFO shortInfo{};
    shortInfo.cbSize = sizeof(shortInfo) - 8;
    CMINVOKECOMMANDINFO ansiVerb{};
    ansiVerb.cbSize = sizeof(ansiVerb);
    ansiVerb.lpVerb = "1";
    EXPECT_EQ(invokeOffset(2), E_FAIL);
    EXPECT_EQ(invokeVerb(L"9"), E_FAIL);
    EXPECT_EQ(menu->InvokeCommand(&ansiVerb), E_FAIL);
    EXPECT_EQ(menu->InvokeCommand(&shortInfo), E_FAIL);
    EXPECT_EQ(menu->InvokeCommand(nullptr), E_FAIL);
    EXPECT_EQ(server.lines().size(), expectedLines); // nothing more was sent
}

TEST_F(ContextMenuTest, CommandStringsFollowTheSafeCopyRules)
{
    // Eight wide characters, filled with '#' before each call so an untouched buffer can be told
    // from one that was written.
    wchar_t buffer[8];
    auto verb = [&](UINT_PTR offset, UINT type, UINT size) {
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        // The wide buffer is passed as CHAR* as the method's signature requires, and GCS_VERBW
        // makes it a wide string.
        return menu->GetCommandString(offset, type, nullptr, reinterpret_cast<CHAR*>(buffer), size);
    };
    EXPECT_EQ(verb(0, GCS_VERBW, 8), E_INVALIDARG); // no menu yet
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    HRESULT result = E_UNEXPECTED;
    queryMenu(result);
    struct Case {
        const char* name;
        UINT_PTR offset;
        UINT type;
        UINT size;
        HRESULT result;
        std::wstring written; // "#" for an untouched buffer
    } cases[] = {
        {"fits", 1, GCS_VERBW, 8, S_OK, L"1"},
        {"one unit: cut to nothing", 1, GCS_VERBW, 1, STRSAFE_E_INSUFFICIENT_BUFFER, L""},
        {"size 0", 1, GCS_VERBW, 0, E_INVALIDARG, L"#"},
        {"above the safe maximum", 0, GCS_VERBW, 0x80000000u, E_INVALIDARG, L""},
        {"help text", 0, GCS_HELPTEXTW, 8, E_INVALIDARG, L"#"},
        {"ANSI verb", 0, GCS_VERBA, 8, E_INVALIDARG, L"#"},
        {"offset past the entries", 2, GCS_VERBW, 8, E_INVALIDARG, L"#"},
    };
    // The verb of offset 1 is its offset as text, "1". A size of 1 leaves room only for the
    // terminator, so the copy is cut to an empty string. A size above the limit is refused yet
    // still writes a terminator at the start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verb(c.offset, c.type, c.size), c.result);
        // For an untouched buffer only the first character is compared, as the '#' fill has no
        // terminator; otherwise the buffer is read as a null-terminated string.
        EXPECT_EQ(c.written == L"#" ? std::wstring(1, buffer[0]) : std::wstring(buffer), c.written);
    }
}

} // namespace
