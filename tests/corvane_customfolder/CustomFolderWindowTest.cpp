// The custom sync folder window: its layout per answer, the size count, and the start of the
// folder behind "完成" against the local cloud.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>

#include <gtest/gtest.h>

#include "Corvane/src/ui/common/MessageBoxPresenter.h"
#include "Corvane/src/ui/customfolder/CustomSyncFolderWindow.h"
#include "platform/win32.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::CustomSyncFolderWindow;
using qm::localcloud::Fault;

// 262144000 is 250 × 1024 × 1024 bytes. The exact and oneLess cases below show that the
// large-content warning starts at this size.
constexpr std::int64_t kLimit = 262144000;

class CustomFolderWindowTest : public wstest::WebSocketTest {
protected:
    // The window is a single shared instance, so it is hidden here to keep one test's window state
    // out of the next.
    void TearDown() override
    {
        window()->hide();
        WebSocketTest::TearDown();
    }
    // Every call returns the same object, so state left by an earlier call carries over.
    static CustomSyncFolderWindow* window() { return CustomSyncFolderWindow::getInstance(); }
    static QString qs(const std::string& text) { return QString::fromStdString(text); }
    // A file of that logical size (sparse), made with its folders.
    static void sizedFile(const std::string& windowsPath, std::int64_t size)
    {
        // An empty write makes the file and its folders.
        itemfiles::writePlain(windowsPath, "");
        // Only the logical size grows; no data is written, so even kLimit bytes cost little disk.
        std::filesystem::resize_file(itemfiles::linuxOf(windowsPath), static_cast<std::uintmax_t>(size));
    }
    static std::int64_t counted(const std::string& folder)
    {
        std::int64_t total = 0;
        // calcFolderSize adds into total by reference, so total must start at 0.
        CustomSyncFolderWindow::calcFolderSize(qs(folder), total);
        return total;
    }
    size_t requestsTo(const std::string& path) const
    {
        size_t count = 0;
        // Counts requests with this path whatever their method.
        for (const auto& record : cloud->requests())
            count += record.request.path == path ? 1 : 0;
        return count;
    }
};

TEST_F(CustomFolderWindowTest, LaysOutEachAnswer)
{
    const std::string folder = "C:\\Work\\Projekt";
    itemfiles::makeFolder(folder);
    const QString ready = QStringLiteral("同步准备就绪");
    const struct {
        QString path;
        customFolderWindowType type;
        QString message;
        QString status;
        bool warning;
        QSize content;
    } cases[] = {
        {qs(folder), CustomFolderCanCreate, {}, ready, false, {460, 290}},
        {qs(folder), CustomFolderExistsOnServer, {}, QStringLiteral("您已有一个名为“Projekt”的同步文件夹"), true, {460, 290}},
        // The name splits at either separator; without one it is the whole text.
        {QStringLiteral("C:\\Work/Mixed"), CustomFolderExistsOnServer, {}, QStringLiteral("您已有一个名为“Mixed”的同步文件夹"),
         true, {460, 290}},
        {QStringLiteral("Projekt"), CustomFolderExistsOnServer, {}, QStringLiteral("您已有一个名为“Projekt”的同步文件夹"), true,
         {460, 290}},
        {qs(folder), CustomFolderRefused, {}, QStringLiteral("同步文件夹已超出最大数量限制"), true, {460, 290}},
        {qs(folder), CustomFolderRefused, QStringLiteral("最多20个"), QStringLiteral("最多20个"), true, {460, 290}},
        {qs(folder), CustomFolderUnderBackup, QStringLiteral("server text"),
         QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试"), true, {460, 290}},
    };
    for (const auto& row : cases) {
        // Each row starts from the started notice of another folder, so its layout is checked
        // after a change from the smaller 460×200 size.
        window()->onShowCustomFolderWindow(qs("C:\\Elsewhere"), CustomFolderSyncStarted);
        EXPECT_EQ(window()->headingText(), QStringLiteral("文件夹已开始同步"));
        // The window is the content size plus the shadow that shadowSize adds.
        EXPECT_EQ(window()->size(), MainWindowBase::shadowSize(460, 200));
        window()->onShowCustomFolderWindow(row.path, row.type, row.message);
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(window()->currentType(), row.type);
        EXPECT_EQ(window()->pathText(), row.path);
        EXPECT_TRUE(window()->pathIsReadOnly());
        EXPECT_EQ(window()->statusText(), row.status) << row.type;
        EXPECT_EQ(window()->headingText(), QStringLiteral("创建同步文件夹"));
        // The warning icon shows for every answer except CanCreate.
        EXPECT_EQ(window()->findChild<QLabel*>("lb_icon2")->isVisible(), row.warning);
        EXPECT_TRUE(window()->findChild<QWidget*>("hWidgetMiddle")->isVisible());
        EXPECT_EQ(window()->size(), MainWindowBase::shadowSize(row.content.width(), row.content.height()));
    }
    // A server's message is shown as it stands, never as markup.
    window()->onShowCustomFolderWindow(qs(folder), CustomFolderRefused, QStringLiteral("<b>x</b><img src=a>"));
    EXPECT_EQ(window()->findChild<QLabel*>("lb_text4")->textFormat(), Qt::PlainText);
    EXPECT_EQ(window()->statusText(), QStringLiteral("<b>x</b><img src=a>"));
}

TEST_F(CustomFolderWindowTest, SizeCountStopsAtTheLimitAndCountsOnlyVisibleFiles)
{
    const std::string base = "C:\\Work\\Count";
    // exact shows that reaching kLimit is enough; spread sums files in nested folders. In hidden,
    // 2 × 100 hidden bytes on top of kLimit − 1 stay uncounted. In dot-names, kLimit − 200 + 100 +
    // 100 reaches kLimit, so the dot names are counted.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> files;
        bool large;
    } cases[] = {
        {"exact", {{"a.bin", kLimit}}, true},
        {"oneLess", {{"a.bin", kLimit - 1}}, false},
        {"spread", {{"a.bin", kLimit - 10}, {"sub\\deeper\\b.bin", 10}}, true},
        {"hidden", {{"a.bin", kLimit - 1}, {"h.bin", 100}, {"sub\\hid\\c.bin", 100}}, false},
        {"dot-names", {{"a.bin", kLimit - 200}, {".env", 100}, {"sub\\.dot\\c.bin", 100}}, true},
    };
    for (const auto& row : cases) {
        const std::string folder = base + "\\" + row.name;
        itemfiles::makeFolder(folder);
        for (const auto& file : row.files)
            sizedFile(folder + "\\" + file.first, file.second);
        // Hidden through the attributes (a leading dot hides nothing).
        if (std::string(row.name) == "hidden") {
            // The wide paths must match base\hidden above.
            ASSERT_TRUE(SetFileAttributesW(L"C:\\Work\\Count\\hidden\\h.bin", FILE_ATTRIBUTE_HIDDEN));
            ASSERT_TRUE(SetFileAttributesW(L"C:\\Work\\Count\\hidden\\sub\\hid",
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
        }
        window()->onShowCustomFolderWindow(qs(folder), CustomFolderCanCreate);
        // A large total shows the over-250MB question in place of the ready text.
        EXPECT_EQ(window()->statusText(), row.large ? QStringLiteral("该文件有超过250MB的内容，同步它将花费较长时间，确定同步？")
                                                    : QStringLiteral("同步准备就绪"))
            << row.name;
    }
    // The SYSTEM attribute, links (also a loop), a pipe and an unreadable folder add nothing.
    const std::string odd = base + "\\odd";
    // 500 bytes marked SYSTEM, which the count must skip.
    sizedFile(odd + "\\system.bin", 500);
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Work\\Count\\odd\\system.bin", FILE_ATTRIBUTE_SYSTEM));
    sizedFile(odd + "\\plain.bin", 7);
    const std::string linux = itemfiles::linuxOf(odd);
    // The link points at the kLimit-byte file, so following it would push the total far past 7.
    std::filesystem::create_symlink(itemfiles::linuxOf(base + "\\exact\\a.bin"), linux + "/big-link");
    // The link leads back to its own folder, so following it would loop forever.
    std::filesystem::create_directory_symlink(linux, linux + "/loop");
    ASSERT_EQ(mkfifo((linux + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(linux + "/locked");
    sizedFile(odd + "\\locked\\inside.bin", 1000);
    // All rights are removed, so a process without root cannot list the folder.
    std::filesystem::permissions(linux + "/locked", std::filesystem::perms::none);
    const std::int64_t total = counted(odd);
    // The rights are given back right after the count, so the folder can be listed and removed
    // later.
    std::filesystem::permissions(linux + "/locked", std::filesystem::perms::owner_all);
    // Only plain.bin; the locked folder's file counts only where the test runs with the rights to list it.
    EXPECT_TRUE(total == 7 || (geteuid() == 0 && total == 1007)) << total;
}

TEST_F(CustomFolderWindowTest, TenThousandLevelsEndWithoutExhaustingTheStack)
{
    const std::string top = "C:\\Work\\Deep";
    itemfiles::makeFolder(top);
    const std::string linuxTop = itemfiles::linuxOf(top);
    // Each level is opened relative to the one above, so no full path is ever built, however deep
    // the tree goes.
    int fd = open(linuxTop.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The loop stops early if a level cannot be opened; the check after it then fails.
    for (int level = 0; level < 10000 && fd >= 0; ++level) {
        if (level == 3) {
            // The only file with content is 42 bytes at level 3.
            const int file = openat(fd, "f.bin", O_CREAT | O_WRONLY, 0600);
            ASSERT_EQ(ftruncate(file, 42), 0);
            close(file);
        }
        mkdirat(fd, "d", 0700);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    close(fd);
    // The count must reach the file at level 3 and still finish over all 10000 levels.
    EXPECT_EQ(counted(top), 42);
    // A nonzero exit status means the tree was not removed.
    EXPECT_EQ(std::system(("rm -rf '" + linuxTop + "'").c_str()), 0);
}

TEST_F(CustomFolderWindowTest, OnlyAReadyFolderStartsAndTheNoticeFollows)
{
    const std::string folder = "C:\\Work\\Start1";
    itemfiles::makeFolder(folder);
    // Every answer other than ready only closes the window when pb_ok is pressed.
    for (customFolderWindowType type : {CustomFolderExistsOnServer, CustomFolderRefused, CustomFolderUnderBackup}) {
        window()->onShowCustomFolderWindow(qs(folder), type, QStringLiteral("m"));
        window()->findChild<QPushButton*>("pb_ok")->click();
        EXPECT_FALSE(window()->isVisible()) << type;
    }
    // None of those presses sent a creation request.
    EXPECT_EQ(requestsTo(qm::localcloud::kCreateSyncDirPath), 0u);

    window()->onShowCustomFolderWindow(qs(folder), CustomFolderCanCreate);
    window()->findChild<QPushButton*>("pb_ok")->click();
    // The window stays open and turns into the started notice.
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->currentType(), CustomFolderSyncStarted);
    EXPECT_EQ(window()->headingText(), QStringLiteral("文件夹已开始同步"));
    EXPECT_EQ(window()->size(), MainWindowBase::shadowSize(460, 200));
    EXPECT_FALSE(window()->findChild<QWidget*>("hWidgetMiddle")->isVisible());
    // The server folder first, then a fresh folder list.
    std::vector<std::string> order;
    std::string createBody;
    // Keeps the last creation body and the order of creation and folder-list requests.
    for (const auto& record : cloud->requests()) {
        if (record.request.path == qm::localcloud::kCreateSyncDirPath)
            createBody = record.request.body;
        if (record.request.path == qm::localcloud::kCreateSyncDirPath || record.request.path == qm::localcloud::kFolderListPath)
            order.push_back(record.request.method + " " + record.request.path);
    }
    ASSERT_GE(order.size(), 2u);
    // The last two of these are the POST that creates the folder, then the GET of the folder list.
    EXPECT_EQ(order[order.size() - 2], std::string("POST ") + qm::localcloud::kCreateSyncDirPath);
    EXPECT_EQ(order.back(), std::string("GET ") + qm::localcloud::kFolderListPath);
    // Parsing without exceptions turns a body that is not JSON into a value that equals nothing
    // here. The dirName must be the last part of the path.
    EXPECT_EQ(nlohmann::json::parse(createBody, nullptr, false), nlohmann::json({{"dirName", "Start1"}}));
    // "完成" on the notice only closes it.
    window()->findChild<QPushButton*>("pb_ok")->click();
    EXPECT_FALSE(window()->isVisible());
    // Closing the notice sent no second creation.
    EXPECT_EQ(requestsTo(qm::localcloud::kCreateSyncDirPath), 1u);
}

TEST_F(CustomFolderWindowTest, AFailedCreationHidesTheWindowWithoutTheNotice)
{
    // Three kinds of failure: an error code inside a 200 JSON body, an HTTP 500, and a dropped
    // connection.
    const struct {
        const char* name;
        Fault::Kind kind;
        int status;
        long long code;
    } cases[] = {
        {"Fail5074", Fault::Kind::JsonCode, 200, 5074},
        {"Fail5075", Fault::Kind::JsonCode, 200, 5075},
        {"Fail500", Fault::Kind::Status, 500, 0},
        {"FailDrop", Fault::Kind::Drop, 200, 0},
    };
    for (const auto& row : cases) {
        const std::string folder = std::string("C:\\Work\\") + row.name;
        itemfiles::makeFolder(folder);
        Fault fault;
        fault.kind = row.kind;
        fault.status = row.status;
        fault.code = row.code;
        fault.message = "<b>refused</b>";
        // Cleared first so that only this row's fault applies.
        cloud->clearFaults();
        cloud->setFault("POST", qm::localcloud::kCreateSyncDirPath, fault);
        window()->onShowCustomFolderWindow(qs(folder), CustomFolderCanCreate);
        window()->findChild<QPushButton*>("pb_ok")->click();
        EXPECT_FALSE(window()->isVisible()) << row.name;
        // The type stays CanCreate, so the started notice never came up.
        EXPECT_EQ(window()->currentType(), CustomFolderCanCreate) << row.name;
        EXPECT_FALSE(window()->isStarting());
    }
    cloud->clearFaults();
}

// The start lets a box of its own run its loop (here a refused creation's warning): a press of
// "完成" meanwhile is ignored, and only the folder that was started is told about.
TEST_F(CustomFolderWindowTest, APressDuringTheStartIsIgnored)
{
    // Boxes now go through the presenter, so ModalDriver can act while the box is open.
    qm::installMessageBoxPresenter();
    const std::string folder = "C:\\Work\\Twice";
    itemfiles::makeFolder(folder);
    Fault fault;
    fault.kind = Fault::Kind::Status;
    fault.status = 500;
    cloud->setFault("POST", qm::localcloud::kCreateSyncDirPath, fault);
    window()->onShowCustomFolderWindow(qs(folder), CustomFolderCanCreate);
    bool startingMeanwhile = false;
    {
        // The callback runs while the box's loop is open: it records whether the start is still
        // running and presses pb_ok a second time.
        qmtest::ModalDriver box("", [&](QWidget*) {
            startingMeanwhile = window()->isStarting();
            window()->findChild<QPushButton*>("pb_ok")->click();
        });
        // This first press starts the creation; the 500 fault brings up the warning box.
        window()->findChild<QPushButton*>("pb_ok")->click();
        EXPECT_TRUE(box.driven());
    }
    // An empty presenter undoes the install, so later tests are not affected.
    standin::setMessageBoxPresenter({});
    EXPECT_TRUE(startingMeanwhile);
    // A single creation request proves the press made while the box was open was ignored.
    EXPECT_EQ(requestsTo(qm::localcloud::kCreateSyncDirPath), 1u);
    EXPECT_FALSE(window()->isVisible());
    cloud->clearFaults();
}

} // namespace

namespace {

// On a real X server (the screenshots run under Xvfb): natural sizes and pictures of the answers.
class CustomFolderScreenshots : public CustomFolderWindowTest {
protected:
    void SetUp() override
    {
        CustomFolderWindowTest::SetUp();
        // GTEST_SKIP in SetUp skips the whole test when there is no X server.
        if (!qmtest::onXServer())
            GTEST_SKIP() << "needs an X server";
    }
};

TEST_F(CustomFolderScreenshots, EachAnswerAtItsSize)
{
    // EXPECT rather than ASSERT, so the screenshots are still taken without the font.
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei"));
    const std::string folder = "C:\\Work\\项目资料";
    itemfiles::makeFolder(folder);
    // The sizes expected here are the window's sizes on a real X server, read after events have
    // run.
    const struct {
        customFolderWindowType type;
        const char* message;
        const char* name;
        QSize size;
    } cases[] = {
        {CustomFolderCanCreate, "", "custom_folder_ready", {500, 330}},
        {CustomFolderExistsOnServer, "", "custom_folder_exists", {500, 330}},
        {CustomFolderRefused, "", "custom_folder_limit", {500, 330}},
        {CustomFolderUnderBackup, "backup", "custom_folder_backup", {500, 330}},
        {CustomFolderSyncStarted, "", "custom_folder_started", {500, 240}},
    };
    for (const auto& row : cases) {
        window()->onShowCustomFolderWindow(qs(folder), row.type, QString::fromUtf8(row.message));
        // Lets pending layout and paint events run before the size is read and the picture is
        // taken.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(window()->size(), row.size) << row.name;
        EXPECT_FALSE(window()->isMaximizedByFrame());
        // Each picture is saved under the row's name and must look drawn.
        EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(window(), row.name))) << row.name;
    }
}

} // namespace
