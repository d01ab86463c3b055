// The search and history tables: their cells, paging and clicks; the icon, badge and
// relative-time tables.
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QJsonDocument>
#include <QScrollBar>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/ui/syncspace/FileIcons.h"
#include "Corvane/src/ui/syncspace/OpenWebPath.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncspace/SyncSpaceFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace syncspacetest {
namespace {

namespace lc = qm::localcloud;

// The window is made in SetUp, so each test here starts with fresh, empty search and history
// tables.
class TablesTest : public SyncSpaceTest {
protected:
    void SetUp() override
    {
        SyncSpaceTest::SetUp();
        makeWindow();
    }
    static QString cellText(QTableWidget* table, int row, int column)
    {
        // A cell may hold a button (names, badges) or a label (times, paths); the button wins when
        // both exist, and a cell without a widget reads as empty.
        QWidget* cell = table->cellWidget(row, column);
        if (cell == nullptr)
            return {};
        if (auto* button = cell->findChild<QPushButton*>())
            return button->text();
        auto* label = cell->findChild<QLabel*>();
        return label == nullptr ? QString() : label->text();
    }
    static QPushButton* nameButtonAt(QTableWidget* table, int row)
    {
        // Column 0 holds the clickable name button; the row must have a cell widget.
        return table->cellWidget(row, 0)->findChild<QPushButton*>();
    }
    static QJsonObject jsonObject(const char* text)
    {
        // Text that is not a JSON object yields an empty object.
        return QJsonDocument::fromJson(text).object();
    }
    // The addresses handed to the shell ("open") and the explorer starts, in order.
    static std::vector<std::string> shellFiles()
    {
        std::vector<std::string> files;
        for (const auto& event : qmtest::shellEvents("ShellExecute"))
        {
            const std::string parameters = event.value("parameters", "");
            // File and parameters are joined with one space, giving e.g. "explorer.exe /select,
            // <path>"; a call with no parameters is the file alone.
            files.push_back(event.value("file", "") + (parameters.empty() ? "" : " " + parameters));
        }
        return files;
    }
};

// Suffixes are matched regardless of case, and only the last one counts ("a.tar.gz" is gz). A
// trailing dot or a dot only in a folder name gives the unknown icon.
TEST_F(TablesTest, IconsBySuffix)
{
    const struct {
        const char* path;
        const char* icon;
    } cases[] = {
        {"/S/a.PDF", "pdf.png"},       {"/S/a.INDD", "ad.png"},         {"/S/a.tar.gz", "zip.png"},
        {"/S/noSuffix", "unknown.png"}, {"/S/trailing.", "unknown.png"}, {"/S/a.key", "keynote.png"},
        {"/S/a.raw", "image.png"},      {"/S/a.opus", "audio.png"},      {"/S/a.vob", "video.png"},
        {"/S.d/readme", "unknown.png"}, // a dot in a folder name is no suffix
        {"C:\\x.d\\a.Docx", "word.png"}, {"/S/a.woff2", "font.png"},     {"/S/a.xyz", "unknown.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getFileIconBySuffix(c.path), c.icon) << c.path;
    // Folders get the folder icon whatever their name's suffix.
    EXPECT_EQ(getFolderIcon("/S/a.pdf"), "type-folder.png");
}

TEST_F(TablesTest, BadgesByOperationAndKind)
{
    HistoryTableWidget* table = form().tw_history;
    const struct {
        const char* operation;
        int type;
        QString text;
        QSize size;
        const char* colour;
    } cases[] = {
        {"ADD", 1, QStringLiteral("创建文件夹"), {86, 24}, "#597DFC"},
        {"ADD", 0, QStringLiteral("创建文件"), {72, 24}, "#597DFC"},
        {"DELETE", 1, QStringLiteral("删除文件夹"), {86, 24}, "#FF6C6C"},
        {"DELETE", 0, QStringLiteral("删除文件"), {72, 24}, "#FF6C6C"},
        {"RENAME", 0, QStringLiteral("重命名"), {58, 24}, "#597DFC"},
        {"MOVE", 1, QStringLiteral("移动"), {44, 24}, "#597DFC"},
        {"COVER", 1, QStringLiteral("编辑文件"), {72, 24}, "#52C41A"},
        {"RECYCLE", 0, QStringLiteral("恢复文件"), {72, 24}, "#52C41A"},
        {"add", 0, QString(), {}, nullptr}, // compared exactly: an empty badge
        {"", 0, QString(), {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The cell is made outside the table, so the test owns it and frees it after each case.
        std::unique_ptr<QWidget> cell(table->createOperationWidget(c.operation, c.type));
        auto* badge = cell->findChild<QPushButton*>();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->text(), c.text);
        EXPECT_TRUE(badge->styleSheet().startsWith("border-radius: 6px;"));
        // Lower-case and empty operations get a badge with no text and no colour; their sizes are
        // not checked.
        if (c.colour == nullptr) {
            EXPECT_FALSE(badge->styleSheet().contains("background-color"));
            continue;
        }
        EXPECT_EQ(badge->minimumSize(), c.size);
        EXPECT_EQ(badge->maximumSize(), c.size);
        EXPECT_TRUE(badge->styleSheet().contains(c.colour));
    }
}

// Today is passed in, so the results do not depend on the clock. Days are counted by calendar
// date: 23:59 the day before is already "1天前", 7 days back is the last relative text, and 8 days
// back shows the full stamp.
TEST_F(TablesTest, RelativeTimesCountCalendarDays)
{
    const QDate today(2026, 3, 10);
    const struct {
        const char* createAt;
        QString text;
    } cases[] = {
        {"2026-03-10 00:00:01", QStringLiteral("今天")},
        {"2026-03-09 23:59:00", QStringLiteral("1天前")}, // yesterday, even a minute ago
        {"2026-03-07 12:00:00", QStringLiteral("3天前")},
        {"2026-03-03 08:00:00", QStringLiteral("7天前")},
        {"2026-03-02 08:00:00", QStringLiteral("2026-03-02 08:00:00")},
        {"2026-03-12 08:00:00", QStringLiteral("今天")}, // a server clock ahead reads today
        {"2024-13-40 10:00:00", QStringLiteral("今天")}, // unreadable
        {"", QStringLiteral("今天")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryTableWidget::relativeTimeText(c.createAt, today), c.text) << c.createAt;
}

TEST_F(TablesTest, HistoryRowsAreSkippedWhenMistypedAndShowTheirCells)
{
    HistoryTableWidget* table = form().tw_history;
    // Row 0 is stamped with the current time, so it must read as today.
    const QString today = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
    const QString reply = QStringLiteral(R"({"infoList":[
        {"fileName":"<b>a</b> & 😀.txt","newFilePath":"/Docs/a.txt","fileType":0,"createAt":"%1","operationType":"ADD"},
        {"fileName":"sub","newFilePath":"/Docs/sub","fileType":1,"createAt":"2024-13-40","operationType":"MOVE"},
        {"fileName":"x","newFilePath":"/Docs/x","fileType":"0"},
        {"fileName":7,"newFilePath":"/Docs/y"},
        {"newFilePath":"/Docs/z"},
        {},
        "text", null]})").arg(today);
    table->updateHistory(QJsonDocument::fromJson(reply.toUtf8()).object());
    // Of the eight entries, the ones with a wrongly typed field (fileType as text, fileName as a
    // number) and the non-objects are skipped. The path-only entry and {} are kept as rows 2 and
    // 3.
    ASSERT_EQ(table->rowCount(), 4) << "missing keys read as empty texts and 0";
    EXPECT_EQ(nameButtonAt(table, 2)->text(), "");
    EXPECT_EQ(table->cellWidget(2, 0)->findChild<QLabel*>()->styleSheet(), "image: url(:/png/file/unknown.png);");
    // Rows 2 and 3 both lack createAt, so their time cells read the same.
    EXPECT_EQ(cellText(table, 3, 2), cellText(table, 2, 2));
    // The ampersand is doubled so the button shows it literally rather than as a shortcut mark;
    // the markup is not rendered.
    EXPECT_EQ(nameButtonAt(table, 0)->text(), QStringLiteral("<b>a</b> && 😀.txt")) << "shown as text";
    EXPECT_EQ(table->cellWidget(0, 0)->findChild<QLabel*>()->styleSheet(), "image: url(:/png/file/txt.png);");
    EXPECT_EQ(table->cellWidget(1, 0)->findChild<QLabel*>()->styleSheet(), "image: url(:/png/file/type-folder.png);");
    EXPECT_EQ(cellText(table, 0, 1), QStringLiteral("创建文件"));
    EXPECT_EQ(cellText(table, 0, 2), QStringLiteral("今天"));
    EXPECT_EQ(cellText(table, 1, 1), QStringLiteral("移动"));
    EXPECT_EQ(table->rowHeight(0), 46);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);

    // Replies replace the rows until a scroll to the bottom; an empty one then changes nothing.
    table->updateHistory(jsonObject(R"({"infoList":[]})"));
    EXPECT_EQ(table->rowCount(), 0);
    table->onHistoryScrollValueChanged(0);
    // The scroll value 0 on an empty table leaves paging out of append mode.
    EXPECT_FALSE(table->historyPaging().append) << "a maximum of 0 asks for nothing";
}

TEST_F(TablesTest, SearchResultsOpenOnDiskOrOnTheWeb)
{
    // The "Bearer " prefix and the "&" in the token show that the web address strips the one and
    // escapes the other.
    LoginValues::token = "Bearer tok&en";
    LoginValues::host = QString::fromStdString(cloud->baseUrl() + "/a").toStdString();
    // Only the first result exists on the disk, so only it opens in the explorer; every other row
    // goes to the web.
    itemfiles::makeFolder(kDocs + "\\sub");
    itemfiles::writePlain(kDocs + "\\sub\\a.txt", "x");
    FileTableWidget* table = form().tw_syncFolderSearch;
    table->updateSearchResult(jsonObject(R"({"fileInfoList":[
        {"filename":"a.txt","devicePath":"/Docs/sub/a.txt","type":0,"fileId":11,"dirPath":"/Docs/sub","createAt":"2024-01-02 03:04:05"},
        {"filename":"far","devicePath":"/Docs/far","type":1,"fileId":1580000000000000001,"dirPath":"/Docs & more","createAt":"2024-13-40 10:00:00"},
        {"filename":"gone.doc","devicePath":"/Docs/gone.doc","type":0,"fileId":13,"dirPath":"/Docs"},
        {"filename":"out","devicePath":"/S/../../x","type":0,"fileId":14,"dirPath":"/S"},
        {"filename":"root","devicePath":"/","type":1,"fileId":15,"dirPath":""},
        {"devicePath":"/Docs/nameless","type":1,"fileId":16,"dirPath":"/Docs"},
        {"filename":"bad","devicePath":"/Docs/b","type":"1"},
        [1]]})"));
    // The string-typed "bad" entry and the array are skipped, which leaves six rows.
    ASSERT_EQ(table->rowCount(), 6) << "a missing name reads as an empty text";
    EXPECT_EQ(nameButtonAt(table, 5)->text(), "");
    EXPECT_EQ(cellText(table, 0, 1), "2024-01-02 03:04");
    EXPECT_EQ(cellText(table, 1, 1), "") << "an unreadable time is empty";
    EXPECT_EQ(cellText(table, 0, 2), "Docs/sub/a.txt");
    EXPECT_EQ(cellText(table, 4, 2), "");

    for (int row = 0; row < table->rowCount(); ++row)
        nameButtonAt(table, row)->click();
    const auto files = shellFiles();
    ASSERT_EQ(files.size(), 6u);
    // gone.doc is missing and "out" climbs out of the sync folder, so neither is selected on disk.
    EXPECT_EQ(files[0], "explorer.exe /select, " + kDocs + "\\sub\\a.txt");
    // Each web path is the dirPath, and folders (type 1) add ",fileId": "far" gives "/Docs &
    // more,1580000000000000001", root gives ",15" and nameless gives "/Docs,16". The 19-digit id
    // lies above 2^53, so matching it shows the id is read without rounding through a double.
    const std::vector<std::string> webPaths = {"/Docs & more,1580000000000000001", "/Docs", "/S", ",15", "/Docs,16"};
    for (size_t i = 0; i < webPaths.size(); ++i) {
        const QUrl address(QString::fromStdString(files[i + 1]), QUrl::StrictMode);
        EXPECT_EQ(address.path(), "/SynchronousSpace/main") << "the host's \"/a\" is dropped";
        const QUrlQuery query(address);
        EXPECT_EQ(query.queryItemValue("synchronousSpacePath", QUrl::FullyDecoded).toStdString(), webPaths[i]);
        EXPECT_EQ(query.queryItemValue("pcToken", QUrl::FullyDecoded), "tok&en");
    }
    // No busy cursor may remain after the clicks.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TablesTest, HistoryNamesRevealOnlyFilesOnTheDisk)
{
    itemfiles::writePlain(kDocs + "\\a.txt", "x");
    HistoryTableWidget* table = form().tw_history;
    table->updateHistory(jsonObject(R"({"infoList":[
        {"fileName":"a.txt","newFilePath":"/Docs/a.txt","fileType":0,"createAt":"","operationType":"ADD"},
        {"fileName":"gone","newFilePath":"/Docs/gone","fileType":0,"createAt":"","operationType":"ADD"},
        {"fileName":"out","newFilePath":"/Docs/../../x","fileType":0,"createAt":"","operationType":"ADD"},
        {"fileName":"none","newFilePath":"","fileType":0,"createAt":"","operationType":"ADD"}]})"));
    ASSERT_EQ(table->rowCount(), 4);
    for (int row = 0; row < table->rowCount(); ++row)
        nameButtonAt(table, row)->click();
    // History rows never fall back to the web: the missing file, the path climbing out through
    // "..", and the empty path all open nothing.
    EXPECT_EQ(shellFiles(), std::vector<std::string>{"explorer.exe /select, " + kDocs + "\\a.txt"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TablesTest, WebAddressesCarryExactlyPathAndToken)
{
    const struct {
        QString base;
        QString path;
        std::string token;
        QString expectBase; // empty: not opened
    } cases[] = {
        {"https://web.test/a", "12", "Bearer x", "https://web.test"},
        {"https://web.test/a/", "12", "x", "https://web.test/a/"},
        {"https://web.test", "a b&c#d=e+f,%", "Bearer Bearer y", "https://web.test"},
        {"", "1", "x", ""},
        {"/a", "1", "x", ""},
        {"not an address", "1", "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        const QUrl address = qm::syncSpaceAddress(c.base, c.path, c.token);
        if (c.expectBase.isEmpty()) {
            EXPECT_FALSE(address.isValid());
            continue;
        }
        ASSERT_TRUE(address.isValid());
        EXPECT_TRUE(address.toString(QUrl::RemoveQuery).startsWith(c.expectBase));
        const QUrlQuery query(address);
        EXPECT_EQ(query.queryItemValue("synchronousSpacePath", QUrl::FullyDecoded), c.path);
        const QString token = query.queryItemValue("pcToken", QUrl::FullyDecoded);
        EXPECT_FALSE(token.contains("Bearer"));
        EXPECT_EQ(token, QString::fromStdString(c.token).remove("Bearer "));
    }
}

} // namespace
} // namespace syncspacetest
