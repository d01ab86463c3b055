// The sync space window: construction and its three requests, the page and view switching,
// the debounced searches, the left bar's actions, the settings window and closing.
#include <QApplication>
#include <QMetaMethod>
#include <QScrollBar>
#include <QTabBar>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/ui/settings/SettingWindow.h"
#include "tests/corvane_syncspace/SyncSpaceFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "ui_MainWindowBase.h"

namespace syncspacetest {
namespace {

namespace lc = qm::localcloud;

// Builds a fault for the local cloud. Kind picks how the reply goes wrong, and status and body
// default to a 200 reply with an empty body. The cases here pass code only with the JsonCode kind.
// For example, fault(Kind::Status, 500) gives a 500 reply with no body.
lc::Fault fault(lc::Fault::Kind kind, int status = 200, const std::string& body = {}, long long code = 0)
{
    lc::Fault made;
    made.kind = kind;
    made.status = status;
    made.body = body;
    made.code = code;
    made.message = "no";
    return made;
}

// Adds helpers that read back the requests the local cloud recorded, so tests can check what the
// window asked for, on which path and with which query.
class SyncSpaceWindowTest : public SyncSpaceTest {
protected:
    // The searches the cloud received, as their decoded text and page.
    std::vector<std::pair<std::string, std::string>> searches(const char* path) const
    {
        // A request counts as a search only when its query carries searchData. Plain page loads on
        // the same path are skipped, so the constructor's folder list and history loads never
        // appear here. The pairs come in request order.
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& record : requestsTo(path)) {
            if (record.request.query.find("searchData=") != std::string::npos)
                found.emplace_back(record.request.decodedQueryParam("searchData"), record.request.queryParam("page"));
        }
        return found;
    }
    // Counts the opposite set of requests: history requests with no searchData, which are the
    // plain page loads.
    size_t historyPagesAsked() const
    {
        size_t count = 0;
        for (const auto& record : requestsTo(lc::kHistoryPath))
            count += record.request.query.find("searchData=") == std::string::npos ? 1 : 0;
        return count;
    }
    // Uses isHidden rather than isVisible. isVisible is false for every child while the top window
    // is not shown, as in several tests here. isHidden reflects only the widget's own hide or show
    // state.
    bool visible(QWidget* widget) const { return !widget->isHidden(); }
    // The cloud's replies on the path come at this many bytes a second.
    void slowDown(const char* path, decltype(lc::Fault::bytesPerSecond) bytesPerSecond)
    {
        // Builds the Slow fault on top of the helper's defaults and then sets its rate. It is
        // installed for GET only, which is the method the window's list and history requests use
        // in these tests.
        lc::Fault slow = fault(lc::Fault::Kind::Slow);
        slow.bytesPerSecond = bytesPerSecond;
        cloud->setFault("GET", path, slow);
    }
};

TEST_F(SyncSpaceWindowTest, ConstructionAsksForFoldersTrafficAndHistoryThenShowsThem)
{
    addSyncFolder("Docs");
    addSyncFolder("相册 <b>2024 😀", true);
    addHistory("a.txt", "/Docs/a.txt", "ADD");
    ASSERT_TRUE(cloud->figures().setTraffic(user(), -1, 1536));
    // Counts taken before construction let the checks below look only at requests this window
    // made, because the cloud keeps requests from earlier setup.
    const size_t before = cloud->requests().size();
    const size_t traffic = requestsTo(lc::kTrafficPath).size();
    const size_t history = requestsTo(lc::kHistoryPath).size();
    makeWindow();

    // The folder list is asked for and answered before the constructor returns.
    const auto records = cloud->requests();
    std::vector<std::string> lists;
    // Scans only the records added during makeWindow. Exactly one folder list request must appear,
    // for page 1 at 50 per page.
    for (size_t i = before; i < records.size(); ++i) {
        if (records[i].request.path == lc::kFolderListPath)
            lists.push_back(records[i].request.query);
    }
    EXPECT_EQ(lists, std::vector<std::string>{"page=1&pageSize=50"});

    // Before the other replies: the rows of the folder list, the empty history, state 1.
    EXPECT_EQ(form().lw_syncFolder->count(), 2);
    EXPECT_TRUE(visible(form().lw_syncFolder));
    // View mode 0 is the plain folder list. The search test shows mode 1 once search results are
    // on screen.
    EXPECT_EQ(window()->syncFolderViewModeValue(), 0);
    EXPECT_TRUE(visible(form().widget_historyNothing));
    EXPECT_EQ(form().lb_historyNothing->text(), QStringLiteral("暂无操作记录"));
    EXPECT_EQ(window()->syncStateValue(), SyncStateIdle);
    EXPECT_TRUE(window()->showsNothingToDo());
    EXPECT_TRUE(window()->flowText().isEmpty());

    // The traffic and history replies come asynchronously after the constructor. The test waits
    // until both requests were sent before it checks their effect.
    ASSERT_TRUE(waitFor([&] {
        return requestsTo(lc::kTrafficPath).size() > traffic && requestsTo(lc::kHistoryPath).size() > history;
    }));
    EXPECT_EQ(requestsTo(lc::kHistoryPath).back().request.query, "page=1&pageSize=50");
    EXPECT_TRUE(waitFor([this] { return form().tw_history->rowCount() == 1; }));
    EXPECT_TRUE(visible(form().tw_history));
    // setTraffic gave 1536 bytes used and a limit of -1. The used figure shows as 1.50KB (1536 /
    // 1024), and the -1 limit becomes the text after the slash.
    EXPECT_TRUE(waitFor([this] { return window()->flowText() == QStringLiteral("同步流量   1.50KB/无限制"); }));
    EXPECT_FALSE(window()->isVisible()) << "the constructor does not show the window";
}

// Each case puts the same fault on both the folder list and the history and builds a fresh window.
// Both pages must end on their empty widgets, whether the reply is an HTTP error, an empty or
// non-JSON body, a nonzero JSON code, non-array lists or entries of the wrong types.
TEST_F(SyncSpaceWindowTest, FailedOrOddRepliesKeepTheEmptyPages)
{
    const struct {
        const char* what;
        lc::Fault fault;
    } cases[] = {
        {"server error", fault(lc::Fault::Kind::Status, 500)},
        {"empty body", fault(lc::Fault::Kind::Status)},
        {"not JSON", fault(lc::Fault::Kind::Status, 200, "<html>")},
        {"refused", fault(lc::Fault::Kind::JsonCode, 200, {}, 4001)},
        {"no array", fault(lc::Fault::Kind::Status, 200, R"({"code":0,"data":{"fileInfoList":{},"infoList":7}})")},
        {"mistyped entries",
         fault(lc::Fault::Kind::Status, 200,
               R"({"code":0,"data":{"fileInfoList":[{"filename":1,"devicePath":"/a","fileId":1},
                  {"filename":"b","devicePath":"/b","fileId":"2"},{"filename":"c"},7,null],
                  "infoList":[{"fileName":1,"newFilePath":"/a"},{"newFilePath":"/b","fileType":"0"},"x"]}})")},
    };
    addHistory("a.txt", "/Docs/a.txt", "ADD");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first keeps one case's faults from carrying into the next window.
        cloud->clearFaults();
        cloud->setFault("GET", lc::kFolderListPath, c.fault);
        cloud->setFault("GET", lc::kHistoryPath, c.fault);
        makeWindow();
        // Gives the asynchronous history reply time to arrive, so the empty history is checked
        // after the reply and not before it.
        settle(300);
        EXPECT_EQ(form().lw_syncFolder->count(), 0);
        EXPECT_TRUE(visible(form().widget_syncFolderNothing));
        EXPECT_EQ(form().lb_syncFolderNothing->text(), QStringLiteral("暂无同步文件"));
        EXPECT_TRUE(visible(form().widget_historyNothing));
        EXPECT_EQ(form().tw_history->rowCount(), 0);
    }
}

TEST_F(SyncSpaceWindowTest, AHangingFolderListEndsAtItsBound)
{
    // A Hang fault never answers. The folder list is asked for inside the constructor, so
    // makeWindow would block until the stall bound ends the request.
    cloud->setFault("GET", lc::kFolderListPath, fault(lc::Fault::Kind::Hang));
    qm::setStallBoundSeconds(1);
    makeWindow(); // returns once the request gave up
    // Restores the default bound at once, so later requests in the test run are not cut off after
    // one second.
    qm::setStallBoundSeconds(qm::kDefaultStallBoundSeconds);
    EXPECT_TRUE(visible(form().widget_syncFolderNothing));
    EXPECT_EQ(form().lb_syncFolderNothing->text(), QStringLiteral("暂无同步文件"));
}

TEST_F(SyncSpaceWindowTest, AThousandFoldersBecomeAThousandRows)
{
    // The ids run past the 32-bit range (5000000000 + i) and every other folder is locked. None of
    // this may cost a row.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i)
        list.push_back({{"filename", "f" + std::to_string(i)}, {"devicePath", "/f" + std::to_string(i)},
                        {"fileId", 5000000000LL + i}, {"isLock", i % 2 == 0}, {"type", 1}});
    const nlohmann::json body{{"code", 0}, {"data", {{"total", 1000}, {"fileInfoList", list}}}};
    // A Status fault with 200 and a body serves that body as the folder list reply, replacing what
    // the cloud's tree would give.
    cloud->setFault("GET", lc::kFolderListPath, fault(lc::Fault::Kind::Status, 200, body.dump()));
    makeWindow();
    EXPECT_EQ(form().lw_syncFolder->count(), 1000);
    EXPECT_TRUE(visible(form().lw_syncFolder));
}

TEST_F(SyncSpaceWindowTest, FileSearchIsDebouncedAndShowsResultsOrNone)
{
    addSyncFolder("Docs");
    ASSERT_TRUE(cloud->tree().add(user(), "/Docs/abc.txt", 0, "x"));
    ASSERT_TRUE(cloud->tree().add(user(), "/Docs/xabcx", 1));
    makeWindow();
    window()->show();
    QLineEdit* edit = form().le_searchSyncFile;
    // typeInto sends keys to the edit, so the input delay starts on the last key.
    typeInto(edit, "abc");
    EXPECT_EQ(edit->text(), "abc");
    // 100 ms is shorter than the input delay, so no search request may have gone out yet.
    settle(100);
    EXPECT_TRUE(searches(lc::kFolderListPath).empty()) << "nothing before the input delay";
    // Two entries match "abc": the file abc.txt and the folder xabcx.
    EXPECT_TRUE(waitFor([this] { return form().tw_syncFolderSearch->rowCount() == 2; }));
    // The extra 400 ms shows that the debounce sent exactly one search, for page 1.
    settle(400);
    EXPECT_EQ(searches(lc::kFolderListPath), (std::vector<std::pair<std::string, std::string>>{{"abc", "1"}}));
    EXPECT_TRUE(visible(form().tw_syncFolderSearch));
    EXPECT_EQ(window()->syncFolderViewModeValue(), 1);

    // The clear button empties the edit: the list at once, nothing asked.
    QList<QPushButton*> buttons = edit->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(visible(buttons[0]));
    buttons[0]->click();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(visible(form().lw_syncFolder));
    EXPECT_TRUE(buttons[0]->isHidden());
    settle(400);
    EXPECT_EQ(searches(lc::kFolderListPath).size(), 1u);

    typeInto(edit, "zzz");
    EXPECT_TRUE(waitFor([this] { return visible(form().widget_syncFolderNothing); }));
    EXPECT_EQ(form().lb_syncFolderNothing->text(), QStringLiteral("暂无搜索结果"));

    // Two searches, "abc" and "zzz", each log one click event and one page-show event, four in
    // all.
    EXPECT_TRUE(waitFor([this] { return usageEvents().size() >= 4; }));
    const auto events = usageEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "sync_home_click/search/"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "sync_page_show//search"), 2);
}

TEST_F(SyncSpaceWindowTest, ALateSearchReplyAfterEmptyingChangesNothing)
{
    addSyncFolder("Docs");
    ASSERT_TRUE(cloud->tree().add(user(), "/Docs/abc.txt", 0, "x"));
    makeWindow();
    int replies = 0;
    // The window is the connection's context, so the counter is dropped with the window when the
    // fixture tears it down.
    QObject::connect(qm::NetworkManager::getInstance(), &qm::NetworkManager::signalSearchSyncFolder, window(),
                     [&replies] { ++replies; });
    // At 400 bytes a second the search reply is still on its way when the edit is emptied.
    slowDown(lc::kFolderListPath, 400);
    typeInto(form().le_searchSyncFile, "abc");
    ASSERT_TRUE(waitFor([this] { return searches(lc::kFolderListPath).size() == 1; }));
    form().le_searchSyncFile->clear();
    // Waits for the late reply itself, then checks that it did not replace the list view or set
    // view mode 1.
    EXPECT_TRUE(waitFor([&replies] { return replies == 1; }));
    EXPECT_TRUE(visible(form().lw_syncFolder));
    EXPECT_EQ(window()->syncFolderViewModeValue(), 0);
}

TEST_F(SyncSpaceWindowTest, SearchTextsReachTheServiceIntactAndScrollingAppendsPageTwo)
{
    addSyncFolder("Docs");
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(cloud->tree().add(user(), "/Docs/f" + std::to_string(100 + i) + " a b&c#d=e+f %.txt", 0, "x"));
    makeWindow();
    window()->show();
    // The texts are a lone percent sign, 2000 CJK characters and URL-reserved characters. Each
    // must arrive in searchData decoded exactly as typed.
    for (const QString& text : {QString("%"), QString(2000, QChar(0x540C)), QString("a b&c#d=e+f")}) {
        const size_t before = searches(lc::kFolderListPath).size();
        // setText instead of typing still starts one debounced search per text, which the before +
        // 1 wait relies on.
        form().le_searchSyncFile->setText(text);
        ASSERT_TRUE(waitFor([&] { return searches(lc::kFolderListPath).size() == before + 1; }));
        EXPECT_EQ(searches(lc::kFolderListPath).back().first, text.toStdString());
    }
    // Sixty matches at 50 per page give 50 rows first.
    ASSERT_TRUE(waitFor([this] { return form().tw_syncFolderSearch->rowCount() == 50; }));
    QScrollBar* bar = form().tw_syncFolderSearch->verticalScrollBar();
    ASSERT_TRUE(waitFor([bar] { return bar->maximum() > 0; }));
    // Scrolling to the bottom asks for page 2 of the last text and appends the remaining 10 rows.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(waitFor([this] { return form().tw_syncFolderSearch->rowCount() == 60; }));
    EXPECT_EQ(searches(lc::kFolderListPath).back(), (std::pair<std::string, std::string>{"a b&c#d=e+f", "2"}));
}

TEST_F(SyncSpaceWindowTest, HistoryPageReloadsOnlyFromTheFolderPageAndSearches)
{
    addHistory("a.txt", "/Docs/a.txt", "ADD");
    addHistory("b.txt", "/Docs/b.txt", "DELETE");
    const size_t asked = historyPagesAsked();
    makeWindow();
    window()->show();
    ASSERT_TRUE(waitFor([this] { return form().tw_history->rowCount() == 2; }));
    // Construction asks for history page 1 once.
    EXPECT_EQ(historyPagesAsked(), asked + 1);
    // The history button switches twParent to its second page and asks for history page 1 again.
    form().pb_history->click();
    EXPECT_EQ(form().twParent->currentIndex(), 1);
    EXPECT_TRUE(form().pb_history->isChecked());
    EXPECT_FALSE(form().pb_syncFolderList->isChecked());
    ASSERT_TRUE(waitFor([&] { return historyPagesAsked() == asked + 2; }));
    // A second click while the history page is already shown must not send another request.
    form().pb_history->click();
    settle(300);
    EXPECT_EQ(historyPagesAsked(), asked + 2) << "no reload while the page is shown";
    EXPECT_EQ(form().tw_history->rowCount(), 2);

    // "b.t" matches only b.txt of the two records.
    typeInto(form().le_historySearch, "b.t");
    EXPECT_TRUE(waitFor([this] { return form().tw_historySearch->rowCount() == 1; }));
    EXPECT_TRUE(visible(form().tw_historySearch));
    EXPECT_EQ(searches(lc::kHistoryPath), (std::vector<std::pair<std::string, std::string>>{{"b.t", "1"}}));
    form().le_historySearch->setText("none");
    EXPECT_TRUE(waitFor([this] { return visible(form().widget_historyNothing); }));
    EXPECT_EQ(form().lb_historyNothing->text(), QStringLiteral("暂无搜索结果"));
    // Emptying the history search edit shows the full table again at once, without a wait.
    form().le_historySearch->clear();
    EXPECT_TRUE(visible(form().tw_history));

    form().pb_syncFolderList->click();
    EXPECT_EQ(form().twParent->currentIndex(), 0);
    settle(300);
    const auto events = usageEvents();
    // Each event must appear at least once. Other events may be logged in between.
    for (const char* event : {"sync_home_click/record_tab/", "sync_page_show//record", "sync_home_click/sync_home/"})
        EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event;
}

// Every key starts the delay again: keys closer together than the delay ask once, for the whole
// text, however long the typing takes in all.
TEST_F(SyncSpaceWindowTest, EachKeyStartsTheSearchDelayAgain)
{
    makeWindow();
    window()->show();
    const std::pair<QLineEdit*, const char*> searchesOf[] = {{form().le_searchSyncFile, lc::kFolderListPath},
                                                            {form().le_historySearch, lc::kHistoryPath}};
    for (const auto& [edit, path] : searchesOf) {
        SCOPED_TRACE(path);
        // Four keys 150 ms apart span about 600 ms in all, yet a single request for "abcd" must
        // result.
        for (const char* key : {"a", "b", "c", "d"}) {
            typeInto(edit, key);
            settle(150);
        }
        EXPECT_TRUE(waitFor([&] { return !searches(path).empty(); }));
        settle(400);
        EXPECT_EQ(searches(path), (std::vector<std::pair<std::string, std::string>>{{"abcd", "1"}}));
    }
}

// Replies of history searches that arrive after the edit was emptied leave the history shown.
TEST_F(SyncSpaceWindowTest, LateHistorySearchRepliesAfterEmptyingChangeNothing)
{
    addHistory("b.txt", "/Docs/b.txt", "ADD");
    makeWindow();
    window()->show();
    form().pb_history->click();
    ASSERT_TRUE(waitFor([this] { return form().tw_history->rowCount() == 1; }));
    int replies = 0;
    QObject::connect(qm::NetworkManager::getInstance(), &qm::NetworkManager::signalSearchHistory, window(),
                     [&replies] { ++replies; });
    // At 200 bytes a second both history searches are still unanswered when the edit is emptied.
    slowDown(lc::kHistoryPath, 200);
    // Two searches in flight: the second key comes once the first search went out.
    typeInto(form().le_historySearch, "b");
    ASSERT_TRUE(waitFor([this] { return searches(lc::kHistoryPath).size() == 1; }));
    typeInto(form().le_historySearch, ".");
    ASSERT_TRUE(waitFor([this] { return searches(lc::kHistoryPath).size() == 2; }));
    form().le_historySearch->clear();
    // Waits for both late replies, then settles so their handling has finished before the history
    // table is checked.
    EXPECT_TRUE(waitFor([&replies] { return replies == 2; }));
    settle(100);
    EXPECT_TRUE(visible(form().tw_history));
    EXPECT_FALSE(visible(form().tw_historySearch));
    EXPECT_EQ(window()->historyViewModeValue(), 0);
}

// Both history tables ask for the next page once scrolled to the bottom and append it.
TEST_F(SyncSpaceWindowTest, HistoryAndHistorySearchAppendTheirNextPage)
{
    for (int i = 0; i < 60; ++i)
        addHistory("h" + std::to_string(100 + i) + ".txt", "/Docs/h" + std::to_string(100 + i) + ".txt", "ADD");
    int historyReplies = 0;
    // A local QObject serves as context so the counting lambda disconnects when the test ends. It
    // is connected before makeWindow so the constructor's reply is counted.
    QObject context;
    QObject::connect(qm::NetworkManager::getInstance(), &qm::NetworkManager::signalHistory, &context,
                     [&historyReplies] { ++historyReplies; });
    makeWindow();
    window()->show();
    form().pb_history->click();
    // Page 1 is asked at construction and again by the click: both replies are in before paging.
    ASSERT_TRUE(waitFor([&historyReplies] { return historyReplies == 2; }));
    // Splits the recorded history requests into plain loads and searches by the presence of
    // searchData, and lists their page numbers in order.
    const auto pages = [this](bool search) {
        std::vector<std::string> asked;
        for (const auto& record : requestsTo(lc::kHistoryPath))
            if ((record.request.query.find("searchData=") != std::string::npos) == search)
                asked.push_back(record.request.queryParam("page"));
        return asked;
    };
    const std::pair<QTableWidget*, bool> tables[] = {{form().tw_history, false}, {form().tw_historySearch, true}};
    for (const auto& [table, search] : tables) {
        SCOPED_TRACE(search ? "search" : "history");
        if (search)
            typeInto(form().le_historySearch, "h1");
        // The structured binding is copied into the capture because C++17 lambdas cannot capture
        // structured bindings directly.
        ASSERT_TRUE(waitFor([table = table] { return table->rowCount() == 50; }));
        const size_t asked = pages(search).size();
        EXPECT_EQ(pages(search).back(), "1");
        QScrollBar* bar = table->verticalScrollBar();
        ASSERT_TRUE(waitFor([bar] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        // Scrolling to the bottom must send a new request, and the first one after the scroll must
        // ask for page 2.
        EXPECT_TRUE(waitFor([&, search = search] { return pages(search).size() > asked; }));
        EXPECT_EQ(pages(search).at(asked), "2");
    }
    // The search pages are the table's alone: page 2 is appended.
    EXPECT_TRUE(waitFor([this] { return form().tw_historySearch->rowCount() == 60; }));
}

TEST_F(SyncSpaceWindowTest, FormLooksAsDrawn)
{
    makeWindow();
    EXPECT_EQ(window()->minimumSize(), QSize(854, 701));
    EXPECT_TRUE(form().twParent->tabBar()->isHidden());
    EXPECT_TRUE(form().twParent->tabText(0).isEmpty());
    EXPECT_TRUE(form().pb_syncFolderList->isChecked());
    EXPECT_EQ(form().tw_history->horizontalHeaderItem(0)->text(), QStringLiteral("文件名称"));
    EXPECT_EQ(form().tw_history->horizontalHeaderItem(2)->text(), QStringLiteral("操作时间"));
    EXPECT_EQ(form().le_searchSyncFile->placeholderText(), QStringLiteral("请输入搜索关键词"));
    // The edit carries two actions: a magnifier and the clear button.
    EXPECT_EQ(form().le_searchSyncFile->actions().size(), 2) << "magnifier and clear button";
    EXPECT_EQ(form().le_historySearch->palette().color(QPalette::PlaceholderText), QColor("#9BA0AD"));
    EXPECT_TRUE(form().pb_syncControl->styleSheet().startsWith("QPushButton{border-image:url(:/png/play.png);}"));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("同步空间"));

    // The signals first, then the slots in their order.
    const QMetaObject* meta = window()->metaObject();
    // methodOffset is the index of the first method this class declares itself, past those of its
    // base classes. The declared signals come first, then the slots.
    const int first = meta->methodOffset();
    EXPECT_EQ(meta->method(first).name(), QByteArray("signalSyncStateChange"));
    EXPECT_EQ(meta->method(first + 1).name(), QByteArray("signalBroadcastFlow"));
    EXPECT_EQ(meta->method(first + 2).name(), QByteArray("onShowMessageBox"));
    EXPECT_EQ(meta->method(first + 13).name(), QByteArray("slotShowWindow"));
    EXPECT_EQ(meta->method(meta->methodCount() - 1).name(), QByteArray("slotBroadcastFlow"));
    // Both types must be registered metatypes, which queued signal connections that carry them
    // require.
    EXPECT_GE(QMetaType::type("enumSyncStateType"), 0);
    EXPECT_NE(QMetaType::type("nlohmann::json"), QMetaType::UnknownType);
}

TEST_F(SyncSpaceWindowTest, LeftBarOpensExplorerAndTheWebPage)
{
    // The pcToken must come out as "abc def", so every "Bearer " prefix is removed and not only
    // the first.
    LoginValues::token = "Bearer abc Bearer def";
    makeWindow();
    form().pb_goCachePath->click();
    form().pb_goWeb->click();
    // The shell opens are recorded instead of run: one for the cache folder button, one for the
    // web button.
    const auto opened = qmtest::shellEvents("ShellExecute");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["file"], "explorer.exe");
    EXPECT_EQ(opened[0]["parameters"], "shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}");
    // StrictMode parsing makes a malformed URL fail, so the comparisons below also check that the
    // URL is well formed.
    const QUrl address(QString::fromStdString(opened[1]["file"].get<std::string>()), QUrl::StrictMode);
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), QString::fromStdString(cloud->baseUrl()) + "/SynchronousSpace/main");
    const QUrlQuery query(address);
    EXPECT_TRUE(query.hasQueryItem("synchronousSpacePath"));
    // The path parameter is present but empty.
    EXPECT_EQ(query.queryItemValue("synchronousSpacePath", QUrl::FullyDecoded), "");
    EXPECT_EQ(query.queryItemValue("pcToken", QUrl::FullyDecoded), "abc def");
    EXPECT_TRUE(waitFor([this] { return usageEvents().size() >= 2; }));
    EXPECT_EQ(usageEvents(), (std::vector<std::string>{"sync_home_click/file_open/", "sync_home_click/web_open/"}));
}

TEST_F(SyncSpaceWindowTest, SettingsOpenOnceCentredFollowTheWindowAndCloseWithIt)
{
    makeWindow();
    window()->show();
    form().pb_openSettingWindow->click();
    // openSettingWindow returns the settings window that is open, or null once it has closed.
    MainWindowBase* settings = window()->openSettingWindow();
    ASSERT_NE(settings, nullptr);
    form().pb_openSettingWindow->click();
    // A second click reuses the open settings window instead of making another child.
    EXPECT_EQ(window()->openSettingWindow(), settings) << "one settings window";
    EXPECT_EQ(window()->findChildren<SettingWindow*>().size(), 1);
    // The settings window's top-left corner keeps its size centred on the main window's geometry:
    // x + (width − settings width) / 2, and the same for y.
    const auto centred = [this, settings] {
        const QRect area = window()->geometry();
        return QPoint(area.x() + (area.width() - settings->width()) / 2,
                      area.y() + (area.height() - settings->height()) / 2);
    };
    EXPECT_EQ(settings->pos(), centred());
    // Moving the main window by (37, 11) must move the settings window with it. processEvents
    // delivers the move event first.
    window()->move(window()->pos() + QPoint(37, 11));
    QApplication::processEvents();
    EXPECT_EQ(settings->pos(), centred()) << "dragged along";

    QPointer<MainWindowBase> watched(settings);
    // Closing hides the main window, closes the settings window and lets it delete itself, which
    // nulls the QPointer.
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(window()->openSettingWindow(), nullptr);
    EXPECT_TRUE(waitFor([&watched] { return watched.isNull(); })) << "closed, deleting itself";
    // withExistingInstance returns true because the singleton still exists after close.
    EXPECT_TRUE(SyncSpaceWindow::withExistingInstance([](SyncSpaceWindow&) {})) << "closing never ends the window";
    EXPECT_TRUE(waitFor([this] { return usageEvents().size() >= 4; }));
    // Two clicks log two click events and two page-show events, even though only one settings
    // window was made.
    EXPECT_EQ(usageEvents(), (std::vector<std::string>{"sync_home_click/settings/", "sync_home_click/settings/",
                                                       "sync_page_show//settings", "sync_page_show//settings"}));

    // The window going away takes an open settings window with it.
    window()->show();
    form().pb_openSettingWindow->click();
    watched = window()->openSettingWindow();
    ASSERT_FALSE(watched.isNull());
    // Destroying the singleton must also delete the settings window. settle lets any deferred
    // deletion run.
    SyncSpaceWindow::destroyInstance();
    settle(50);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(SyncSpaceWindowTest, ShowWindowBringsItToFront)
{
    makeWindow();
    // slotShowWindow shows the window and logs exactly one show event.
    window()->slotShowWindow();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(waitFor([this] { return usageEvents() == std::vector<std::string>{"sync_home_show//"}; }));
    // The title bar's close button only hides it.
    window()->findChild<QPushButton*>("pbClose")->click();
    EXPECT_TRUE(waitFor([this] { return !window()->isVisible(); }));
}

} // namespace
} // namespace syncspacetest
