// The sync folder list: rows from the cloud, the row menu's items and sizes, opening a folder
// and its web page, and cancelling the local sync of a custom sync root.
#include <QApplication>
#include <QMenu>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/corvane_syncspace/SyncSpaceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace syncspacetest {
namespace {

namespace lc = qm::localcloud;

// A custom sync root outside kCache; the tests reach it through the device path "/Custom" and
// customRoot("Custom").
const std::string kCustom = "C:\\Work\\Custom";

class FolderListTest : public SyncSpaceTest {
protected:
    FileListWidget* list() const { return form().lw_syncFolder; }
    // Presses a row's more button; the menu's items and size as it popped up, then closed.
    std::pair<QStringList, QSize> moreClick(std::int64_t id, const QString& devicePath, bool locked)
    {
        std::pair<QStringList, QSize> seen;
        qmtest::ModalDriver driver("", [&seen](QWidget* menu) {
            // Each menu item is a QWidgetAction that wraps a QPushButton, so the item's text is
            // read from that button.
            for (QAction* action : menu->actions())
                seen.first << static_cast<QPushButton*>(static_cast<QWidgetAction*>(action)->defaultWidget())->text();
            seen.second = menu->size();
        });
        list()->onMoreClicked(id, devicePath, locked);
        // Fails the test if the click showed no menu for the driver to see.
        EXPECT_TRUE(driver.driven());
        return seen;
    }
};

TEST_F(FolderListTest, RowsOfTheCloudsSyncFolders)
{
    // The second folder is locked, and its name holds markup, an ampersand and non-ASCII text, to
    // check how the row shows them.
    addSyncFolder("Docs");
    addSyncFolder("<b>锁定 & 😀", true);
    makeWindow();
    ASSERT_EQ(list()->count(), 2);
    QWidget* row = list()->itemWidget(list()->item(1));
    // The row widget and its list item's size hint must agree on 46 pixels, or the rows would
    // overlap or leave gaps.
    EXPECT_EQ(row->height(), 46);
    EXPECT_EQ(list()->item(1)->sizeHint().height(), 46);
    QList<QPushButton*> buttons = row->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The ampersand comes back doubled because a button reads a single & as a shortcut marker; the
    // markup is kept as literal text.
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("<b>锁定 && 😀"));
    EXPECT_EQ(row->findChild<QLabel*>()->styleSheet(), "image: url(:/png/file/type_folder_sync.png);");

    // A second reply replaces every row; text that is not JSON keeps them.
    list()->updateSyncFolderList(R"({"fileInfoList":[{"filename":"x","devicePath":"/x","fileId":3,"isLock":false}]})");
    // A valid reply replaces all rows, so two rows become the one folder named in it.
    EXPECT_EQ(list()->count(), 1);
    qmtest::LogCapture log;
    list()->updateSyncFolderList("{not json");
    EXPECT_EQ(list()->count(), 1);
    // Malformed JSON logs an error and leaves the previous rows in place.
    EXPECT_TRUE(log.contains(spdlog::level::err, "Sync folder list is not JSON; the rows stay."));
    list()->updateSyncFolderList(R"({"fileInfoList":[]})");
    EXPECT_EQ(list()->count(), 0);
}

TEST_F(FolderListTest, MenuOffersTheLocalCancelOnlyForUnlockedCustomRoots)
{
    const std::int64_t custom = startCustomRoot(kCustom);
    makeWindow();
    const QStringList two{QStringLiteral("打开同步文件夹"), QStringLiteral("网页访问")};
    const QStringList three = two + QStringList{QStringLiteral("取消本地同步")};
    // The third item appears only for an unlocked row whose device path matches the custom root.
    // The menu grows from 96 to 130 pixels high with it, 34 per item. A repeated click still gives
    // three items, so the items are rebuilt each time rather than appended. "/Cus/tom" also
    // matches.
    const struct {
        const char* what;
        QString devicePath;
        bool locked;
        QStringList items;
        QSize size;
    } clicks[] = {
        {"plain", "/Docs", false, two, {150, 96}},
        {"custom", "/Custom", false, three, {150, 130}},
        {"custom again: no fourth", "/Custom", false, three, {150, 130}},
        {"locked after custom", "/Custom", true, two, {150, 96}},
        {"custom", "/Custom", false, three, {150, 130}},
        {"plain after custom", "/Docs", false, two, {150, 96}},
        {"empty path", "", false, two, {150, 96}},
        {"root path", "/", false, two, {150, 96}},
        {"levels run together", "/Cus/tom", false, three, {150, 130}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        const auto seen = moreClick(custom, c.devicePath, c.locked);
        EXPECT_EQ(seen.first, c.items);
        EXPECT_EQ(seen.second, c.size);
    }
}

TEST_F(FolderListTest, OpeningAFolderOrItsWebPage)
{
    startCustomRoot(kCustom);
    makeWindow();
    // With this token, the web address built below is expected to carry pcToken "t " once fully
    // decoded.
    LoginValues::token = "Bearer t Bearer ";
    qmtest::LogCapture log;
    list()->onNameClicked("/Custom");
    list()->onNameClicked("/Docs");
    // A click on the locked custom row with id 4321 selects the row that the next openSyncFolder
    // and openWebPage act on.
    moreClick(4321, "/Custom", true);
    list()->openSyncFolder(); // a locked row opens the sync folder, custom root or not
    list()->openWebPage();
    // Four shell calls are expected: the two name clicks, openSyncFolder and openWebPage. The
    // first three explore folders: "/Custom" resolves to kCustom, while "/Docs" and the locked row
    // resolve to kCache.
    const auto opened = qmtest::shellEvents("ShellExecute");
    ASSERT_EQ(opened.size(), 4u);
    for (const auto& [index, folder] : {std::pair<int, std::string>{0, kCustom}, {1, kCache}, {2, kCache}}) {
        EXPECT_EQ(opened[index]["verb"], "explore");
        EXPECT_EQ(opened[index]["file"], folder);
    }
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[openSyncFolder] custom=true, devicePath=" + kCustom + ", resolvedPath=" + kCustom));
    EXPECT_TRUE(log.contains(spdlog::level::info,
                             "[openSyncFolder] custom=false, devicePath=/Docs, resolvedPath=" + kCache));
    // StrictMode parsing makes a malformed address fail the query checks below.
    const QUrl address(QString::fromStdString(opened[3]["file"].get<std::string>()), QUrl::StrictMode);
    const QUrlQuery query(address);
    // The web address names the selected row's id 4321.
    EXPECT_EQ(query.queryItemValue("synchronousSpacePath"), "4321");
    EXPECT_EQ(query.queryItemValue("pcToken", QUrl::FullyDecoded), "t ");
    EXPECT_FALSE(log.contains(spdlog::level::err, "pcToken")) << "the address is never logged";
    // Usage events arrive asynchronously, so the test waits for all four before comparing them in
    // order.
    EXPECT_TRUE(waitFor([this] { return usageEvents().size() >= 4; }));
    EXPECT_EQ(usageEvents(), (std::vector<std::string>{"sync_home_click/file_open/", "sync_home_click/file_open/",
                                                       "sync_home_click/file_open/", "sync_home_click/web_open/"}));
}

TEST_F(FolderListTest, CancellingLocalSyncBringsThePlaceholderBackAndKeepsTheFolder)
{
    const std::int64_t custom = startCustomRoot(kCustom);
    itemfiles::writePlain(kCustom + "\\kept.txt", "mine");
    makeWindow();

    // While tasks wait, the user is told and nothing changes.
    SyncTaskQueue::push(syncfiletest::task(SyncTaskKind::Upload, kDocs + "\\a.txt", 1));
    // Selects the unlocked custom row that cancelLocalSync acts on.
    moreClick(custom, "/Custom", false);
    QString told;
    {
        // Collects every label's text from the message box shown while an upload task is still
        // queued.
        qmtest::ModalDriver driver("pb_ok", [&told](QWidget* box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                told += label->text();
        });
        list()->cancelLocalSync();
        EXPECT_TRUE(driver.driven());
    }
    EXPECT_TRUE(told.contains(QStringLiteral("删除同步目录出错")));
    EXPECT_TRUE(told.contains(QStringLiteral("请在“同步已完成”状态后再进行操作")));
    // With a task waiting, the custom root stays mapped.
    EXPECT_EQ(customRoot("Custom"), kCustom);
    // Emptying the queue lets the second cancel go ahead.
    takeQueued();

    list()->cancelLocalSync();
    // Once the queue is empty, cancelling removes the custom root mapping.
    EXPECT_EQ(customRoot("Custom"), "");
    EXPECT_TRUE(pathExists(kCustom + "\\kept.txt")) << "the folder stays on the disk";
    const std::string placeholder = kCache + "\\Custom";
    // A folder placeholder named after the sync folder is put back inside kCache.
    EXPECT_TRUE(isDirectory(placeholder));
    // The restored placeholder must carry an identity.
    EXPECT_EQ(itemfiles::state(placeholder).value("identity", nlohmann::json()).is_null(), false);
    // No busy cursor may be left set after the cancel.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The contents are fetched in the background: let that finish before the cloud stops.
    EXPECT_TRUE(cloud->waitForRequests(lc::kFileListPath, 1, std::chrono::seconds(10)));
    // Lets remaining events run before the fixture stops the cloud.
    settle(300);
}

} // namespace
} // namespace syncspacetest
