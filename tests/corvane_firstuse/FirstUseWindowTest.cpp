// The first-use dialog: its folder, the service's check, the conflict question, the start and
// its failure, against the local cloud and the Cloud Files stand-in.
#include <ctime>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/firstuse/ClashTipWindow.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "platform/machine/MachineRoot.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_firstuse/FirstUseFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace firstusetest {
namespace {

const char kNavigation[] = "{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";

// What a run with a start press showed: the notice box that came up (if any), and whether the
// dialog was still open with its folder afterwards (then it was closed by the test).
struct Outcome {
    // Stays -1 only if the run never returns a result.
    int result = -1;
    QString boxTitle;
    QString boxText;
    bool openAfterwards = false;
    QString folderAfterwards;
};

class FirstUseWindowTest : public FirstUseTest {
protected:
    void TearDown() override
    {
        // Restores the check bound and the login user id that single tests change, before the base
        // teardown.
        qm::setCheckDirBoundMs(30000);
        LoginValues::userId = user;
        FirstUseTest::TearDown();
    }

    // Presses start; a notice box is read and confirmed, and a dialog still open after it is
    // read and closed. `during` runs inside the start (after the press) when given.
    static Outcome startExpectingBox(std::function<void()> during = nullptr)
    {
        // The drivers chain: the start press optionally schedules `during` 300 ms later and arms
        // `box`; `box` reads the notice's title and first message, presses pb_ok and arms
        // `closer`; `closer` records whether the first-use dialog is what comes up next and its
        // folder, then closes it, so the run returns.
        Outcome outcome;
        std::unique_ptr<qmtest::ModalDriver> box;
        std::unique_ptr<qmtest::ModalDriver> closer;
        qmtest::ModalDriver start("pb_startUse", [&](QWidget*) {
            if (during)
                QTimer::singleShot(300, during);
            box = std::make_unique<qmtest::ModalDriver>("pb_ok", [&](QWidget* shown) {
                outcome.boxTitle = shown->findChild<QLabel*>("lbTitle")->text();
                outcome.boxText = shown->findChild<QLabel*>("lb_messageFirst")->text();
                closer = std::make_unique<qmtest::ModalDriver>("", [&](QWidget* open) {
                    outcome.openAfterwards = open == dialog();
                    outcome.folderAfterwards = dialog()->cachePathText();
                });
            }, 40000);
        });
        outcome.result = dialog()->execWithFadeIn();
        return outcome;
    }

    void pick(const std::string& answer)
    {
        // The folder picker answers with this machine fact; the slot handles the answer before it
        // returns, so the field can be read right after.
        ASSERT_TRUE(standin::setMachineFact("folderPickerAnswer", answer));
        dialog()->onOpenSelectCacheDirectory();
    }

    int count(const std::string& event) const
    {
        // How many times the event code occurs among the usage events so far.
        return static_cast<int>(std::count(usageEvents().begin(), usageEvents().end(), event));
    }

    // Appends a backslash and the user id, the folder the dialog builds under a picked parent.
    std::string sync(const std::string& parent) const { return parent + "\\" + user; }
};

TEST_F(FirstUseWindowTest, FormAndDefaultFolder)
{
    EXPECT_EQ(dialog()->size(), QSize(684, 491));
    EXPECT_EQ(dialog()->windowModality(), Qt::ApplicationModal);
    // Without WA_DeleteOnClose, closing only hides the singleton, so tests can read it after a
    // run.
    EXPECT_FALSE(dialog()->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog()->findChild<QLabel*>("lbTitle")->text(), QStringLiteral("同步空间"));
    auto* field = dialog()->findChild<QLineEdit*>("le_cachePath");
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->cursorPosition(), 0);
    const QString profile = qm::qStringOf(getFolderPath(CSIDL_PROFILE));
    EXPECT_EQ(dialog()->cachePathText(), profile + "\\OmbrixBrevan\\" + QString::fromStdString(user));

    // Only a new instance reads the cleared user id; its default then ends at the separator, with
    // no user part.
    ASSERT_TRUE(setConfigValue("userId", ""));
    FirstUseWindow::destroyInstance();
    EXPECT_EQ(dialog()->cachePathText(), profile + "\\OmbrixBrevan\\");
}

TEST_F(FirstUseWindowTest, APickedFolderBecomesTheParentOfTheUsersFolder)
{
    // Each picked folder becomes the parent: forward slashes turn into backslashes and a trailing
    // separator is dropped, so "D:/Work/" gives "D:\Work\<uid>" and "D:\" gives "D:\<uid>" with no
    // doubled separator.
    const QString uid = QString::fromStdString(user);
    const struct {
        const char* answer;
        QString field;  // empty: unchanged
    } rows[] = {
        {"D:\\", "D:\\" + uid},
        {"D:\\Work", "D:\\Work\\" + uid},
        {"D:/Work/", "D:\\Work\\" + uid},
        {"D:\\工作 文件#&%", QStringLiteral("D:\\工作 文件#&%\\") + uid},
        {"", {}},            // cancelled
        {"C:\\Windows", {}},  // a system folder
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Each row compares with the text before its own pick, so a cancelled or refused pick must
        // keep the previous row's folder.
        const QString before = dialog()->cachePathText();
        pick(row.answer);
        EXPECT_EQ(dialog()->cachePathText(), row.field.isEmpty() ? before : row.field);
    }
    // Only the system folder row raises a message box; a cancelled pick shows none.
    const auto boxes = qmtest::shellEvents("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"], "设置错误");
    EXPECT_EQ(boxes[0]["text"], "\"C:\\Windows\" 为系统文件夹，无法同步。");
    EXPECT_EQ(boxes[0]["style"].get<int>() & MB_ICONWARNING, MB_ICONWARNING);
    EXPECT_EQ(qmtest::shellEvents("FolderPicker")[0]["caption"], "选择文件夹");
}

// Q: is no drive of this machine: a start there fails right away, so the notice tells which way
// the check went.
TEST_F(FirstUseWindowTest, OnlyABackupAnswerStopsTheStartEveryOtherAnswerGoesOn)
{
    using qm::localcloud::Fault;
    const std::string folder = "Q:\\Work\\" + user;
    // The error code defaults to 0; only the 5074 row passes one.
    const auto fault = [](Fault::Kind kind, int status, std::string body, long long code = 0) {
        Fault f;
        f.kind = kind;
        f.status = status;
        f.body = std::move(body);
        f.code = code;
        return f;
    };
    const struct {
        const char* name;
        std::vector<std::string> backups;
        std::unique_ptr<Fault> reply;  // null: the service's own answer
        bool starts;
    } rows[] = {
        {"0", {}, nullptr, true},
        {"backup holds it", {"Q:\\Work"}, nullptr, false},
        {"backup of a name prefix", {"Q:\\Wor"}, nullptr, true},
        {"5074", {}, std::make_unique<Fault>(fault(Fault::Kind::JsonCode, 200, "", 5074)), true},
        {"empty", {}, std::make_unique<Fault>(fault(Fault::Kind::Status, 200, "")), true},
        {"Not Found", {}, std::make_unique<Fault>(fault(Fault::Kind::Status, 404, "Not Found")), true},
        {"not JSON", {}, std::make_unique<Fault>(fault(Fault::Kind::Status, 200, "<html>")), true},
        {"mistyped", {}, std::make_unique<Fault>(fault(Fault::Kind::Status, 200, R"({"code":"6001"})")), true},
        {"dropped", {}, std::make_unique<Fault>(fault(Fault::Kind::Drop, 200, "")), true},
        {"hanging", {}, std::make_unique<Fault>(fault(Fault::Kind::Hang, 200, "")), true},
    };
    // The hanging row then ends after 1500 ms instead of 30000.
    qm::setCheckDirBoundMs(1500);  // stands for the 30 s bound
    chooseFolder(QString::fromStdString(folder));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Events and faults are reset per row, so one row's fault or event cannot leak into the
        // next.
        events_.clear();
        cloud->clearFaults();
        qm::localcloud::SyncDiskSettings settings;
        // Only a backup folder equal to the parent stops the start: "Q:\Wor" is a string prefix of
        // "Q:\Work" but no folder holding it, so that row starts.
        settings.backupDirs = row.backups;
        cloud->switches().set(settings);
        if (row.reply)
            cloud->setFault("", qm::localcloud::kCheckSyncDirPath, *row.reply);
        const Outcome outcome = startExpectingBox();
        // Every row ends with result 0 and the dialog still open: rows that start fail on drive Q:
        // and show the general failure notice, while the backup row shows its own title and text
        // without any sync_start_click.
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(outcome.openAfterwards);
        EXPECT_EQ(count("sync_start_click"), row.starts ? 1 : 0);
        if (row.starts) {
            EXPECT_EQ(outcome.boxTitle, QStringLiteral("提示"));
            EXPECT_EQ(outcome.boxText, QStringLiteral("开启同步空间失败。"));
        } else {
            EXPECT_EQ(outcome.boxTitle, QStringLiteral("更换同步目录出错"));
            EXPECT_EQ(outcome.boxText, QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试。"));
        }
    }
}

TEST_F(FirstUseWindowTest, AFailedStartStopsTheProviderAndKeepsTheDialogWithItsFolder)
{
    const QString folder = QString::fromStdString("Q:\\Work\\" + user);
    chooseFolder(folder);
    qmtest::LogCapture log;
    const Outcome outcome = startExpectingBox();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.boxText, QStringLiteral("开启同步空间失败。"));
    EXPECT_TRUE(outcome.openAfterwards);
    EXPECT_EQ(outcome.folderAfterwards, folder);
    // The failed start must stop the provider again and leave neither a registered main root nor a
    // Cloud Files root on the folder.
    EXPECT_TRUE(log.contains(spdlog::level::critical, "Stop brevan succeed."));
    EXPECT_EQ(registeredMainRoot(), "");
    EXPECT_FALSE(isCloudFilesRoot(folder.toStdString()));
}

TEST_F(FirstUseWindowTest, AUserIdThatIsNoFolderNameFailsTheStart)
{
    // Each id is no single folder name (the parent, a backslash, a slash, a drive colon); the
    // start fails before any check request goes out and registers nothing.
    for (const char* userId : {"..", "a\\b", "a/b", "c:x"}) {
        SCOPED_TRACE(userId);
        LoginValues::userId = userId;
        chooseFolder(QStringLiteral("C:\\Users\\u\\Sync\\") + userId);
        const Outcome outcome = startExpectingBox();
        EXPECT_EQ(outcome.boxText, QStringLiteral("开启同步空间失败。"));
        EXPECT_EQ(checkRequests(), 0u);
        EXPECT_EQ(registeredMainRoot(), "");
    }
}

// Only visible entries make the folder "not empty"; hidden and system ones are not listed.
TEST_F(FirstUseWindowTest, AFolderWithVisibleEntriesAsksFirstAndGoesOnOnlyToMerge)
{
    const struct {
        const char* name;
        std::function<void(const std::string&)> fill;
        const char* answer;  // the conflict dialog's button; null: no conflict dialog
        bool starts;
    } rows[] = {
        {"missing", [](const std::string&) {}, nullptr, true},
        // A leading dot is part of an ordinary, visible name.
        {"dot-name", [](const std::string& f) { itemfiles::writePlain(f + "\\.settings"); }, "pb_mergeFile", true},
        {"hidden",
         [](const std::string& f) {
             itemfiles::writePlain(f + "\\h.txt");
             SetFileAttributesW(utf8ToWide(f + "\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
         },
         nullptr, true},
        {"system",
         [](const std::string& f) {
             itemfiles::makeFolder(f + "\\s");
             SetFileAttributesW(utf8ToWide(f + "\\s").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
         },
         nullptr, true},
        {"visible, back", [](const std::string& f) { itemfiles::writePlain(f + "\\a.txt"); }, "pb_back", false},
        {"visible, merge", [](const std::string& f) { itemfiles::writePlain(f + "\\a.txt"); }, "pb_mergeFile", true},
    };
    // The index gives each row its own parent (Sync0, Sync1, ...), so files and roots from one row
    // cannot affect the next.
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events_.clear();
        const std::string folder = "C:\\Users\\u\\Sync" + std::to_string(index++) + "\\" + user;
        row.fill(folder);
        chooseFolder(QString::fromStdString(folder));
        bool asked = false;
        std::unique_ptr<qmtest::ModalDriver> closer;
        // Answers a conflict dialog whenever one comes up (with "back" where none is expected).
        QTimer answerer;
        // Polls every 20 ms and answers at most once per row; a conflict dialog in a row that
        // expects none gets the back button, so asked turns true and fails the check below.
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            ClashTipWindow* clash = dialog()->clashTipWindow();
            if (clash == nullptr || !clash->isVisible() || asked)
                return;
            asked = true;
            // After back the first-use dialog stays open, so the empty-button closer is armed to
            // end the run with 0.
            if (!row.starts)
                closer = std::make_unique<qmtest::ModalDriver>("");
            // Queued, so the click runs after this timeout handler has returned.
            QMetaObject::invokeMethod(row.answer != nullptr && std::string(row.answer) == "pb_mergeFile"
                                          ? clash->mergeButton()
                                          : clash->backButton(),
                                      "click", Qt::QueuedConnection);
        });
        answerer.start(20);
        const int result = runAndStart();
        EXPECT_EQ(asked, row.answer != nullptr);
        EXPECT_EQ(result, row.starts ? 1 : 0);
        EXPECT_EQ(count("sync_start_click"), row.starts ? 1 : 0);
        EXPECT_EQ(registeredMainRoot(), row.starts ? folder : "");
        // Stopping the provider makes each row start without a running root.
        qm::Brevan::getInstance()->stopProvider();
    }
}

std::string registryText(const std::string& key, const std::string& name)
{
    // Reads a value under HKEY_CURRENT_USER and returns its text as UTF-8.
    return wideToUtf8(getRegValueText(HKEY_CURRENT_USER, utf8ToWide(key), utf8ToWide(name)).text);
}

// Index of the first shell event matching; -1 when none.
int shellEventIndex(const std::function<bool(const nlohmann::json&)>& match)
{
    // Reads the whole event log on each call; comparing two indices gives the order of two events.
    const std::vector<nlohmann::json> events = standin::readShellEvents();
    for (size_t i = 0; i < events.size(); ++i)
        if (match(events[i]))
            return static_cast<int>(i);
    return -1;
}

TEST_F(FirstUseWindowTest, AFirstStartFromTheIntroductionRegistersEverythingAndShowsTheSyncWindow)
{
    const std::int64_t docs = addSyncFolder("Docs");
    const std::string folder = sync("C:\\Users\\u\\Sync");
    chooseFolder(QString::fromStdString(folder));
    QPointer<IntroduceWindow> introduction = IntroduceWindow::getInstance();
    // time() in seconds times 10000000 plus a fixed offset gives a stamp in the units of the
    // stored value; the check allows 10000000 units (1 s) before and 600000000 (60 s) after.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 10000000 + 116444736000000000LL;
    qmtest::ModalDriver start("pb_startUse");
    introduction->slotShowPopup();
    // The first-use run happens inside this click, with the start driver pressing start, so the
    // dialog is already hidden when it returns.
    introduction->okButton()->click();
    EXPECT_TRUE(start.driven());
    EXPECT_FALSE(dialog()->isVisible());

    EXPECT_EQ(registeredMainRoot(), folder);
    EXPECT_TRUE(isCloudFilesRoot(folder));
    EXPECT_TRUE(SRCallBacks::isConnected(QString::fromStdString(folder)));
    EXPECT_EQ(getConfigValue("cachePath"), folder);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(folder + "\\Docs"), docs);
    const std::string clsid = std::string("Software\\Classes\\CLSID\\") + kNavigation;
    EXPECT_EQ(registryText(clsid + "\\Instance\\InitPropertyBag", "TargetFolderPath"), folder);
    EXPECT_EQ(getRegValueText(HKEY_CURRENT_USER,
                              utf8ToWide(std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\"
                                                     "NameSpace\\") + kNavigation), L"").type, REG_SZ);
    EXPECT_EQ(registryText("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel",
                           kNavigation), "1");
    const std::int64_t stamp = std::stoll(registryText("SOFTWARE\\Halvory", "OmbrixTimeStamp"));
    EXPECT_GE(stamp, before - 10000000);
    EXPECT_LE(stamp, before + 600000000);
    // The association change notice must come before the explorer launch that opens the navigation
    // entry.
    const int associations = shellEventIndex([](const nlohmann::json& e) {
        return e.value("event", "") == "SHChangeNotify" && e.value("eventId", 0L) == SHCNE_ASSOCCHANGED;
    });
    const int explorer = shellEventIndex([](const nlohmann::json& e) {
        return e.value("event", "") == "ShellExecute" && e.value("file", "") == "explorer.exe"
            && e.value("parameters", "") == std::string("shell:::") + kNavigation;
    });
    EXPECT_GE(associations, 0);
    EXPECT_GT(explorer, associations);

    // The introduction deletes itself after the start; flushing deferred deletes lets the QPointer
    // show it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(introduction.isNull());
    EXPECT_TRUE(SyncSpaceWindow::getInstance()->isVisible());
    EXPECT_EQ(usageEvents(), (std::vector<std::string>{"sync_start_show", "sync_start_click", "sync_home_show"}));
}

TEST_F(FirstUseWindowTest, RunDirectlyItStartsWithoutTheSyncWindow)
{
    const std::string folder = sync("C:\\Users\\u\\Sync");
    chooseFolder(QString::fromStdString(folder));
    EXPECT_EQ(runAndStart(), 1);
    EXPECT_EQ(registeredMainRoot(), folder);
    bool syncWindowShown = false;
    // syncWindowShown stays false if the callback does not run.
    SyncSpaceWindow::withExistingInstance([&](SyncSpaceWindow& window) { syncWindowShown = window.isVisible(); });
    EXPECT_FALSE(syncWindowShown);
    EXPECT_EQ(usageEvents(), std::vector<std::string>{"sync_start_click"});
}

TEST_F(FirstUseWindowTest, ASystemCloseHidesItWithoutAsking)
{
    QWidget* closed = nullptr;
    // The empty button closes the first-use dialog itself without a button; the callback records
    // which widget was shown.
    qmtest::ModalDriver close("", [&](QWidget* shown) { closed = shown; });
    EXPECT_EQ(dialog()->execWithFadeIn(), 0);
    EXPECT_EQ(closed, dialog());
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(usageEvents().empty());
}

TEST_F(FirstUseWindowTest, MovingTheDialogKeepsTheConflictDialogCentred)
{
    const std::string folder = sync("C:\\Users\\u\\Full");
    itemfiles::writePlain(folder + "\\a.txt");
    chooseFolder(QString::fromStdString(folder));
    QPoint offset;
    std::unique_ptr<qmtest::ModalDriver> back;
    std::unique_ptr<qmtest::ModalDriver> closer;
    qmtest::ModalDriver start("pb_startUse", [&](QWidget*) {
        back = std::make_unique<qmtest::ModalDriver>("pb_back", [&](QWidget* clash) {
            // Moves the dialog by (37, 23) while the conflict dialog is up, then checks that the
            // conflict dialog sits at the dialog's centre: for a 684x491 dialog at (100, 100) and
            // a 510x302 conflict dialog, the expected top-left is (100 + 87, 100 + 94) = (187,
            // 194), as integer division drops the half.
            dialog()->move(dialog()->pos() + QPoint(37, 23));
            const QRect area = dialog()->geometry();
            offset = clash->pos() - QPoint(area.left() + (area.width() - clash->width()) / 2,
                                           area.top() + (area.height() - clash->height()) / 2);
            EXPECT_EQ(clash->parentWidget(), dialog());
            closer = std::make_unique<qmtest::ModalDriver>("");
        });
    });
    EXPECT_EQ(dialog()->execWithFadeIn(), 0);
    EXPECT_TRUE(back && back->driven());
    EXPECT_EQ(offset, QPoint(0, 0));
    // Once answered with back, the dialog no longer holds a conflict dialog.
    EXPECT_EQ(dialog()->clashTipWindow(), nullptr);
}

// The service check waits in a nested loop: the dialog stays usable meanwhile.
TEST_F(FirstUseWindowTest, DuringASlowCheckAFurtherPressOrShowDoesNothingAndAQuitStartsNothing)
{
    // The check hangs and is bounded to 1500 ms; 300 ms into the wait a second press and a show
    // request arrive, yet there is still one check request, one event and, once the bound ends the
    // wait, result 1.
    qm::localcloud::Fault hang;
    hang.kind = qm::localcloud::Fault::Kind::Hang;
    cloud->setFault("", qm::localcloud::kCheckSyncDirPath, hang);
    qm::setCheckDirBoundMs(1500);
    const std::string folder = sync("C:\\Users\\u\\Sync");
    chooseFolder(QString::fromStdString(folder));

    qmtest::ModalDriver start("pb_startUse", [](QWidget*) {
        QTimer::singleShot(300, [] {
            dialog()->findChild<QPushButton*>("pb_startUse")->click();
            dialog()->slotShowWindow();
        });
    });
    EXPECT_EQ(dialog()->execWithFadeIn(), 1);
    EXPECT_EQ(checkRequests(), 1u);
    EXPECT_EQ(usageEvents(), std::vector<std::string>{"sync_start_click"});
    EXPECT_EQ(registeredMainRoot(), folder);
    qm::Brevan::getInstance()->stopProvider();

    events_.clear();
    // Hiding the dialog during the wait ends the run with 0; waiting 1600 ms outlasts the 1500 ms
    // bound, so any start after the check would have happened by the checks below.
    qmtest::ModalDriver quit("pb_startUse", [](QWidget*) { QTimer::singleShot(300, [] { dialog()->hide(); }); });
    EXPECT_EQ(dialog()->execWithFadeIn(), 0);
    processEventsFor(1600);
    EXPECT_TRUE(usageEvents().empty());
    EXPECT_EQ(registeredMainRoot(), "");
}

} // namespace
} // namespace firstusetest
