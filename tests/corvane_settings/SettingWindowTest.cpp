// The settings window: its start state, the backdrop, the change of the sync folder with its
// refusals, the Explorer entry, the desktop shortcut and its icon, the Explorer restart and help.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/common/UrlOpener.h"
#include "Corvane/src/ui/settings/SettingWindow.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace stationtest {
namespace {

using qm::localcloud::Fault;

// Used both as a registry key name under CLSID and as the value name under HideDesktopIcons; the
// restart and help test writes the same braces out in the expected "shell:::" parameter, so both
// must change together.
const std::wstring kGuid = L"{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";
// The Windows path where the desktop-shortcut checkbox puts its icon; the tests reach the real
// file through itemfiles::linuxOf and compare its bytes with the bundled ":/ico/sync_logo.ico".
const std::string kIcon = "C:\\ProgramData\\OmbrixBrevan\\temp\\sync_logo.ico";

// What a message window showed: its title and first line.
struct Shown {
    // Text of the box's "lbTitle" label; stays empty when the box has no such label or no box was
    // shown.
    QString title;
    // Text of the box's "lb_messageFirst" label; the refusal tests compare it with the whole
    // expected sentence.
    QString text;
};

class SettingWindowTest : public StationTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so LoginValues::userId and the machine paths are in place
        // before anything here reads them.
        StationTest::SetUp();
        uid = LoginValues::userId;
        // The desktop folder comes back as a wide string and is turned into UTF-8, because the
        // shortcut path and the file helpers work in UTF-8.
        const std::string desktop = wideToUtf8(getFolderPath(CSIDL_DESKTOPDIRECTORY));
        // Made up front, so shortcut creation never meets a missing desktop folder.
        itemfiles::makeFolder(desktop);
        kShortcut = desktop + "\\Trovik同步空间.lnk";
        root = "C:\\Users\\u\\" + uid;
        registerRoot("", root);
        parent = std::make_unique<QWidget>();
        // The backdrop test relies on this size: a 20 px margin on each side gives 854−40 = 814 by
        // 701−40 = 661.
        parent->resize(854, 701);
        parent->show();
    }
    void TearDown() override
    {
        // data() is null once Qt has deleted the window, and deleting null does nothing. The
        // window goes before the parent, so the parent never owns a half-destroyed child.
        delete window.data();
        parent.reset();
        // Only tests that set the flag stop the provider; the others never started it.
        if (providerStarted)
            qm::Brevan::getInstance()->stopProvider();
        // Clears tasks a test pushed, so a later test's pending-task check does not see them.
        SyncTaskQueue::clear();
        StationTest::TearDown();
    }
    SettingWindow* open()
    {
        // Every call makes a new window on the fixture's parent; the QPointer follows the newest
        // one only.
        window = new SettingWindow(parent.get());
        window->show();
        return window.data();
    }
    template <typename T>
    T* child(const char* name) const
    {
        // Finds the child by objectName anywhere under the current window; null when there is
        // none.
        return window->findChild<T*>(name);
    }
    // The folder picker's answer, in place before a click: without it the picker would wait for
    // a user.
    static bool pick(const std::string& answer)
    {
        // Reads the fact back after setting it, so a store that did not take shows up as a failed
        // ASSERT and not as a picker waiting for nobody.
        return standin::setMachineFact("folderPickerAnswer", answer) &&
               standin::machineFact("folderPickerAnswer") == answer;
    }
    // Presses "更换默认同步目录"; the message window it shows, if any, is closed with OK.
    Shown changeFolder()
    {
        // Left empty when no message window appears, as in the rows that expect none.
        Shown shown;
        // The driver is made before the click, so it is armed when the modal box opens inside
        // click().
        qmtest::ModalDriver driver("pb_ok", [&shown](QWidget* box) { shown = shownBy(box); }, 20000);
        child<QPushButton>("pb_modifyCachePath")->click();
        return shown;
    }
    static Shown shownBy(QWidget* box)
    {
        Shown shown;
        // Either label may be missing; the matching field then stays empty.
        if (auto* title = box->findChild<QLabel*>("lbTitle"))
            shown.title = title->text();
        if (auto* text = box->findChild<QLabel*>("lb_messageFirst"))
            shown.text = text->text();
        return shown;
    }
    static void press(QWidget* target, int y)
    {
        // A left press at x = 100 and the given y, sent at once through sendEvent, with no event
        // loop in between.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(100, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // Objects closed through deleteLater are only gone once DeferredDelete events are handled; the
    // tests call this before asking whether the QPointer is null.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static std::string registryDump()
    {
        std::string output;
        // The full dump from the external regtool; opening the window is checked by comparing one
        // dump before and one after.
        runTool("dump", output, "regtool");
        return output;
    }

    std::string uid;
    std::string root;
    // Set in SetUp from the desktop folder, despite its k prefix.
    std::string kShortcut;
    std::unique_ptr<QWidget> parent;
    QPointer<SettingWindow> window;
    bool providerStarted = false;
};

TEST_F(SettingWindowTest, OpensWithTheStoredStateAndChangesNothing)
{
    // Four rows mixing a registered root, the Explorer entry and the shortcut; the loop body puts
    // the machine back after each row.
    const struct {
        bool rootRegistered;
        bool explorerEntry;
        bool shortcut;
    } cases[] = {{true, false, false}, {true, true, true}, {false, true, false}, {false, false, true}};
    for (const auto& row : cases) {
        WindowsShellExtensions shell;
        if (!row.rootRegistered)
            shell.deleteAllSyncRootUnderCurrentUid();
        if (row.explorerEntry)
            shell.registerDesktopNameSpace();
        if (row.shortcut) {
            ASSERT_TRUE(createShortcut(kShortcut, root, ""));
        }
        // Taken after this row's setup and before open(), so any registry write made while opening
        // shows up as a difference.
        const std::string before = registryDump();
        const std::string shortcutBefore = row.shortcut ? qmtest::TestMachine::readFile(itemfiles::linuxOf(kShortcut)) : "";
        struct stat shortcutFile {};
        // Checks that the shortcut exists exactly when the row made one, and keeps its inode and
        // mtime for the later comparison.
        ASSERT_EQ(stat(itemfiles::linuxOf(kShortcut).c_str(), &shortcutFile) == 0, row.shortcut);
        ASSERT_FALSE(pathExists(kIcon));
        open();
        // 306 with a root and 264 without, the same 264 the failed-change and stop tests expect
        // once sync is off.
        EXPECT_EQ(window->size(), QSize(562, row.rootRegistered ? 306 : 264));
        EXPECT_EQ(child<QWidget>("widget_selectCachePath")->isVisible(), row.rootRegistered);
        EXPECT_EQ(child<QLineEdit>("le_cachePath")->text(), row.rootRegistered ? QString::fromStdString(root) : QString());
        EXPECT_EQ(child<QCheckBox>("cbExplorer")->isChecked(), row.explorerEntry);
        EXPECT_EQ(child<QCheckBox>("cbDesktop")->isChecked(), row.shortcut);
        EXPECT_FALSE(child<QPushButton>("pb_stopSyncSpace")->isVisible());
        EXPECT_EQ(child<QPushButton>("pb_stopSyncSpace")->text(),
                  row.rootRegistered ? QStringLiteral("停用同步空间") : QStringLiteral("开启同步空间"));
        EXPECT_FALSE(child<QLabel>("lbSyncDir")->isVisible());
        // Compares only the Tool bit, so other window flags do not matter.
        EXPECT_EQ(window->windowFlags() & Qt::Tool, Qt::Tool);
        EXPECT_EQ(registryDump(), before);
        EXPECT_EQ(pathExists(kShortcut), row.shortcut);
        // Neither the shortcut nor its icon is written again.
        struct stat shortcutAfter {};
        if (row.shortcut) {
            EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(kShortcut)), shortcutBefore);
            ASSERT_EQ(stat(itemfiles::linuxOf(kShortcut).c_str(), &shortcutAfter), 0);
            // A new inode would show the file was replaced; an equal inode with a changed
            // nanosecond mtime would show it was rewritten in place.
            EXPECT_EQ(shortcutAfter.st_ino, shortcutFile.st_ino);
            EXPECT_EQ(shortcutAfter.st_mtim.tv_nsec, shortcutFile.st_mtim.tv_nsec);
        }
        EXPECT_FALSE(pathExists(kIcon));
        delete window.data();
        shell.unregisterDesktopNameSpace();
        deleteFile(kShortcut);
        // Brings the root back that a no-root row deleted, so the next row starts as SetUp left
        // it.
        registerRoot("", root);
    }
}

TEST_F(SettingWindowTest, TheBackdropClosesBelowItsTopStrip)
{
    open();
    QWidget* backdrop = window->backdrop();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->parentWidget(), parent.get());
    // The parent's 854×701 rectangle inset by 20 px on every side.
    EXPECT_EQ(backdrop->geometry(), QRect(20, 20, 814, 661));
    EXPECT_EQ(backdrop->styleSheet(), QStringLiteral("background-color: rgba(0,0,0,0.5);border-radius: 5px;"));
    int closes = 0;
    QObject::connect(window.data(), &MainWindowBase::signalsClose, [&closes] { ++closes; });
    // A press at y = 48 lies in the top strip that keeps the window open.
    press(backdrop, 48);
    flushDeletes();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closes, 0);
    // One pixel lower, at y = 49, the press closes and deletes the window.
    press(backdrop, 49);
    flushDeletes();
    EXPECT_TRUE(window.isNull());
    // A count of 2 is expected here, while the held-back close in the failed-change test counts
    // only 1.
    EXPECT_EQ(closes, 2) << "once by the click, once by the destructor";
    EXPECT_EQ(parent->findChildren<QWidget*>().size(), 0) << "the backdrop goes with the window";

    open();
    window->findChild<QPushButton*>("pbClose")->click();
    flushDeletes();
    EXPECT_TRUE(window.isNull());
}

// The refusals in their order; each ends the change with its message (or none) and moves nothing.
TEST_F(SettingWindowTest, FolderChangeRefusals)
{
    const std::string name70(70, 'n');
    // The first character takes one UTF-16 unit (three UTF-8 bytes), so with 70 ASCII letters the
    // name has 71 units and fails the 70-unit limit.
    const std::string name71 = "同" + std::string(70, 'n');  // 71 UTF-16 units
    std::string surrogates70;
    for (int i = 0; i < 35; ++i)
        surrogates70 += "\xF0\x9F\x98\x80";  // one character, two units
    const QString changeError = QStringLiteral("更换同步目录出错");
    const QString pending =
        QStringLiteral("您的同步文件夹中有同步任务正在进行或发生其他问题，请在“同步已完成”状态后再进行路径更换。");
    const QString tooLong = QStringLiteral("启动同步失败，错误：同步文件夹名称超过最大限制70个字符。");
    // The expected folder has the uid appended: picking root gives "<root>\<uid>", and this is the
    // text the message quotes.
    const auto overlap = [](const std::string& folder) {
        return QStringLiteral("您选择的路径：“") + QString::fromStdString(folder)
            + QStringLiteral("”与另—个同步根目录重叠，请选择其他路径。");
    };
    const struct {
        const char* name;
        bool tasks;
        std::string answer;
        // This case is the only one that injects a fault; each row clears faults first, so the
        // 6001 answer affects no other row.
        long long checkCode;  // -1: the service's own answer
        QString text;         // empty: no message window
    } cases[] = {
        {"tasks", true, "C:\\Work", -1, pending},
        {"71 units", false, "C:\\Work\\" + name71, -1, tooLong},
        // 70 units (also as surrogate pairs) pass the length test and meet the next check.
        {"70 units", false, root + "\\" + name70, -1, overlap(root + "\\" + name70 + "\\" + uid)},
        {"70 units in pairs", false, root + "\\" + surrogates70, -1, overlap(root + "\\" + surrogates70 + "\\" + uid)},
        {"cancel", false, "", -1, {}},
        {"equal", false, "C:\\Users\\u", -1, {}},
        {"equal in another case", false, "c:\\USERS\\u", -1, {}},
        {"inside the root", false, root, -1, overlap(root + "\\" + uid)},
        {"backup", false, "C:\\Work", 6001, QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试。")},
    };
    open();
    const size_t notes = qmtest::shellEvents("SHChangeNotify").size();
    for (const auto& row : cases) {
        cloud->clearFaults();
        if (row.checkCode >= 0) {
            Fault fault;
            fault.kind = Fault::Kind::JsonCode;
            fault.code = row.checkCode;
            cloud->setFault("GET", qm::localcloud::kCheckSyncDirPath, fault);
        }
        if (row.tasks)
            SyncTaskQueue::push(syncfiletest::task(0, kDocs + "\\a.txt", 5));
        ASSERT_TRUE(pick(row.answer));
        const size_t picks = qmtest::shellEvents("FolderPicker").size();
        const Shown shown = changeFolder();
        SyncTaskQueue::clear();
        EXPECT_EQ(shown.text, row.text) << row.name;
        if (!row.text.isEmpty()) {
            EXPECT_EQ(shown.title, changeError) << row.name;
        }
        // The picker count does not move in the "tasks" row, which shows that the pending-task
        // refusal comes before the picker.
        EXPECT_EQ(qmtest::shellEvents("FolderPicker").size(), picks + (row.tasks ? 0 : 1)) << row.name;
        EXPECT_EQ(child<QLineEdit>("le_cachePath")->text(), QString::fromStdString(root)) << row.name;
        EXPECT_TRUE(window->isEnabled());
        // After every refusal the window must be back in its idle, enabled state, or the next
        // row's click would not run.
        EXPECT_TRUE(window->isIdle());
    }
    // A system folder gets the system's warning box.
    ASSERT_TRUE(pick("C:\\Windows"));
    // The system-folder warning is recorded as a "MessageBox" shell event, so it is counted rather
    // than closed by a ModalDriver.
    const size_t boxes = qmtest::shellEvents("MessageBox").size();
    child<QPushButton>("pb_modifyCachePath")->click();
    const auto shownBoxes = qmtest::shellEvents("MessageBox");
    ASSERT_EQ(shownBoxes.size(), boxes + 1);
    EXPECT_EQ(shownBoxes.back().value("text", ""), "\"C:\\Windows\" 为系统文件夹，无法同步。");
    EXPECT_EQ(shownBoxes.back().value("caption", ""), "设置错误");
    // Not one row, including the system folder, raised a shell change notice.
    EXPECT_EQ(qmtest::shellEvents("SHChangeNotify").size(), notes) << "nothing was moved";
}

TEST_F(SettingWindowTest, AUserIdThatIsNoFolderNameRefusesBeforeAnythingStops)
{
    const std::string saved = LoginValues::userId;
    open();
    // Ids with a backslash, a slash, "..", or a drive colon cannot be used as one folder name
    // below the picked path.
    for (const char* id : {"a\\b", "a/b", "..", "c:x"}) {
        LoginValues::userId = id;
        ASSERT_TRUE(pick("C:\\Work"));
        const Shown shown = changeFolder();
        EXPECT_EQ(shown.text, QStringLiteral("用户信息无效，无法更换同步目录。")) << id;
    }
    LoginValues::userId = saved;
    // The check request never went out, so this refusal comes before the service is asked.
    for (const auto& record : cloud->requests())
        EXPECT_NE(record.request.path, qm::localcloud::kCheckSyncDirPath);
    EXPECT_EQ(child<QLineEdit>("le_cachePath")->text(), QString::fromStdString(root));
}

// The service's check that gives no usable answer lets the change go on; a drive's root is a
// parent like any other.
TEST_F(SettingWindowTest, AChangeMovesTheRootAndShowsItInExplorer)
{
    // Maps drive D to a folder under the machine root, so "D:\" can be picked; the folder itself
    // is made on the next line.
    ASSERT_TRUE(standin::setDrive('D', machine.root() + "/drive_d"));
    std::filesystem::create_directories(machine.root() + "/drive_d");
    const struct {
        std::string picked;
        std::string moved;
        int status;
        const char* body;
    } cases[] = {
        {"C:\\Users\\v", "C:\\Users\\v\\" + uid, 404, "Not Found"},
        {"D:\\", "D:\\" + uid, 200, ""},
    };
    open();
    // Set before the first click, so TearDown stops the provider even if a later expectation
    // fails.
    providerStarted = true;
    for (const auto& row : cases) {
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.status = row.status;
        fault.body = row.body;
        cloud->clearFaults();
        cloud->setFault("GET", qm::localcloud::kCheckSyncDirPath, fault);
        ASSERT_TRUE(pick(row.picked));
        child<QPushButton>("pb_modifyCachePath")->click();
        EXPECT_EQ(child<QLineEdit>("le_cachePath")->text(), QString::fromStdString(row.moved));
        EXPECT_EQ(WindowsShellExtensions().getCurrentUidSyncRoot(), utf8ToWide(row.moved));
        const auto notes = qmtest::shellEvents("SHChangeNotify");
        ASSERT_FALSE(notes.empty());
        // The last notice sent after a move must be SHCNE_ASSOCCHANGED.
        EXPECT_EQ(notes.back().value("eventId", 0), SHCNE_ASSOCCHANGED);
        const auto opened = qmtest::shellEvents("ShellExecute");
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().value("file", ""), "explorer.exe");
        EXPECT_EQ(opened.back().value("parameters", ""), "shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}");
        EXPECT_TRUE(window->isEnabled());
    }
    cloud->clearFaults();
}

// The change fails after the old root was stopped: the user is told, the window shows sync off.
// A close asked for while the change runs only hides the window, and the backdrop does nothing.
TEST_F(SettingWindowTest, AFailedChangeTellsTheUserAndACloseWaitsForTheEnd)
{
    // A plain file at the spot where the new root folder would be made.
    itemfiles::writePlain("C:\\Users\\w\\" + uid);  // a file where the new folder would go
    Fault hang;
    hang.kind = Fault::Kind::Hang;
    cloud->setFault("GET", qm::localcloud::kCheckSyncDirPath, hang);
    // Sets the check's bound to 1500 ms for this test while the check hangs; it is set back to
    // 15000 after the change.
    qm::setCheckDirBoundMs(1500);
    std::vector<int> states;
    auto spy = QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
                                [&states](enumSyncStateType state, const QString&) { states.push_back(state); });
    open();
    int closes = 0;
    QObject::connect(window.data(), &MainWindowBase::signalsClose, [&closes] { ++closes; });
    bool busyMeanwhile = false;
    // At 300 ms the change is still running: the window should be busy and disabled, and a press
    // below the backdrop's strip plus a close() must both be held back.
    QTimer::singleShot(300, [&] {
        busyMeanwhile = !window->isIdle() && !window->isEnabled();
        press(window->backdrop(), 300);
        window->close();
    });
    ASSERT_TRUE(pick("C:\\Users\\w"));
    providerStarted = true;
    const Shown shown = changeFolder();
    QObject::disconnect(spy);
    qm::setCheckDirBoundMs(15000);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_EQ(shown.title, QStringLiteral("提示"));
    EXPECT_EQ(shown.text, QStringLiteral("更换同步目录失败，同步空间已停用。"));
    // The state signal fired exactly once, with SyncStateNoTask, while the spy was connected.
    EXPECT_EQ(states, std::vector<int>{SyncStateNoTask});
    EXPECT_FALSE(qm::Brevan::getInstance()->isSynchronising());
    flushDeletes();
    EXPECT_TRUE(window.isNull()) << "the held-back close happened once the change ended";
    // The held-back close fires once, after the change has ended.
    EXPECT_EQ(closes, 1);
}

TEST_F(SettingWindowTest, ExplorerEntryOnAndOff)
{
    open();
    const std::wstring classes = L"Software\\Classes\\CLSID\\" + kGuid;
    const std::wstring classes32 = L"Software\\Classes\\Wow6432Node\\CLSID\\" + kGuid;
    // Besides the two CLSID keys, turning the entry on writes a value of 1 under this key, named
    // by the GUID.
    const std::wstring hide = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
    child<QCheckBox>("cbExplorer")->click();
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, classes));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, classes32));
    EXPECT_TRUE(WindowsShellExtensions().isDesktopNameSpaceRegistered());
    const std::any hidden = getRegValue(HKEY_CURRENT_USER, hide, kGuid);
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(std::any_cast<int>(hidden), 1);
    // Turning it off removes both CLSID keys; the HideDesktopIcons value is not checked
    // afterwards.
    child<QCheckBox>("cbExplorer")->click();
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, classes));
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, classes32));
    EXPECT_FALSE(WindowsShellExtensions().isDesktopNameSpaceRegistered());
}

TEST_F(SettingWindowTest, DesktopShortcutAndItsIcon)
{
    open();
    QFile resource(":/ico/sync_logo.ico");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray iconBytes = resource.readAll();
    const std::string iconLinux = itemfiles::linuxOf(kIcon);
    QCheckBox* box = child<QCheckBox>("cbDesktop");
    box->click();
    ASSERT_TRUE(pathExists(kShortcut));
    std::string target;
    EXPECT_TRUE(getShortcutTarget(kShortcut, target));
    // The shortcut points at kCache, not at the fixture's root.
    EXPECT_EQ(target, kCache);
    EXPECT_NE(qmtest::TestMachine::readFile(itemfiles::linuxOf(kShortcut)).find("sync_logo.ico"), std::string::npos);
    EXPECT_EQ(QByteArray::fromStdString(qmtest::TestMachine::readFile(iconLinux)), iconBytes);
    // Off removes the shortcut; on again reuses the icon file as it is.
    struct stat first {};
    // The inode taken here shows that turning the box on again reuses the icon file and does not
    // write a new one.
    ASSERT_EQ(stat(iconLinux.c_str(), &first), 0);
    box->click();
    EXPECT_FALSE(pathExists(kShortcut));
    box->click();
    struct stat again {};
    ASSERT_EQ(stat(iconLinux.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    // The box is off again, so each planted case below starts from off.
    box->click();

    // A planted icon is replaced: other bytes, a link to someone's file, a pipe.
    const std::string victim = machine.root() + "/victim.txt";
    qmtest::TestMachine::writeFile(victim, "keep");
    // Each plant puts something other than the real icon at the icon's path: wrong bytes, a
    // symlink to the victim file, or a FIFO.
    const std::vector<std::function<void()>> plants = {
        [&] { qmtest::TestMachine::writeFile(iconLinux, "planted"); },
        [&] { std::filesystem::create_symlink(victim, iconLinux); },
        [&] { ASSERT_EQ(mkfifo(iconLinux.c_str(), 0600), 0); },
    };
    for (const auto& plant : plants) {
        // create_symlink and mkfifo fail when the path already exists, so the old file is removed
        // first.
        std::filesystem::remove(iconLinux);
        plant();
        box->click();
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(std::filesystem::is_symlink(iconLinux));
        EXPECT_EQ(QByteArray::fromStdString(qmtest::TestMachine::readFile(iconLinux)), iconBytes);
        box->click();
    }
    // The symlink plant must not have written through to its target.
    EXPECT_EQ(qmtest::TestMachine::readFile(victim), "keep");

    // Without a sync folder no shortcut is written and the box goes back off.
    SyncDataStore::getInstance()->setCachePath("");
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(pathExists(kShortcut));
}

// The hidden stop button: off asks first, then stops the provider and shows sync off; a
// refused question, or a first-use run that did not start sync, puts the button back.
TEST_F(SettingWindowTest, TheStopButtonAsksStopsAndComesBack)
{
    // The provider's first sync pass reports comparing, then idle, from a thread of its own; the
    // button's reports are recorded only once that pass has ended.
    std::atomic<bool> passEnded{false};
    // Atomic because the handler runs through a DirectConnection on the provider's own thread.
    std::atomic<bool> recording{false};
    std::vector<int> states;
    // Context object of the connection, so the connection is dropped when the test ends.
    QObject listener;
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI, &listener,
                     [&](enumSyncStateType state, const QString&) {
                         if (recording.load())
                             states.push_back(state);
                         else if (state == SyncStateIdle)
                             passEnded.store(true);
                     }, Qt::DirectConnection);
    ASSERT_TRUE(qm::Brevan::getInstance()->initProvider(utf8ToWide(kCache), false));
    providerStarted = true;
    // Waits for the first pass's idle report, so comparing and idle from that pass never reach
    // states.
    ASSERT_TRUE(waitFor([&passEnded] { return passEnded.load(); }));
    open();
    QPushButton* button = child<QPushButton>("pb_stopSyncSpace");
    ASSERT_TRUE(button->isChecked());
    recording.store(true);
    {
        Shown asked;
        // Refusing with pb_cancel must leave the button checked and sync running.
        qmtest::ModalDriver refuse("pb_cancel", [&asked](QWidget* box) { asked = shownBy(box); });
        button->click();
        EXPECT_EQ(asked.text, QStringLiteral("确定停用同步空间功能吗？"));
    }
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(qm::Brevan::getInstance()->isSynchronising());

    Shown done;
    {
        qmtest::ModalDriver confirm("pb_ok");
        // The first driver confirms the question; this one closes the result box and keeps its
        // text.
        qmtest::ModalDriver told("pb_ok", [&done](QWidget* box) { done = shownBy(box); }, 10000);
        button->click();
    }
    recording.store(false);
    EXPECT_EQ(done.text, QStringLiteral("停用同步空间成功。"));
    EXPECT_FALSE(qm::Brevan::getInstance()->isSynchronising());
    // Only one report, SyncStateNoTask, arrives from the confirmed stop.
    EXPECT_EQ(states, std::vector<int>{SyncStateNoTask});
    EXPECT_EQ(window->size(), QSize(562, 264));
    EXPECT_EQ(button->text(), QStringLiteral("开启同步空间"));
    EXPECT_FALSE(button->isChecked());

    // On again runs the first-use window; closed without a start, the button goes back off.
    {
        // An empty button name: the driver closes the first-use dialog without a start.
        qmtest::ModalDriver closeIt("");
        button->click();
        EXPECT_TRUE(closeIt.driven());
    }
    EXPECT_FALSE(button->isChecked());
}

TEST_F(SettingWindowTest, RestartEndsOneExplorerAndHelpOpensItsPage)
{
    // Two programs named explorer.exe of this user: only the first is ended.
    const std::string folder = machine.root() + "/explorers";
    std::filesystem::create_directories(folder);
    // A copy of sleep named explorer.exe, so the process name matches what the restart looks for.
    std::filesystem::copy_file("/bin/sleep", folder + "/explorer.exe");
    std::vector<pid_t> explorers;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // argv[0] is "explorer.exe" and each child sleeps 30 s, well past the test's wait.
            execl((folder + "/explorer.exe").c_str(), "explorer.exe", "30", static_cast<char*>(nullptr));
            // Reached only if exec fails; _exit skips the parent's atexit handlers copied into the
            // child.
            _exit(127);
        }
        explorers.push_back(child);
    }
    open();
    child<QPushButton>("pb_restartExplorer")->click();
    int ended = 0;
    for (pid_t pid : explorers) {
        int status = 0;
        // WNOHANG reaps only a child that has already ended; any still running are killed and
        // reaped, so no sleeper outlives the test.
        if (waitpid(pid, &status, WNOHANG) == pid)
            ++ended;
        else {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    EXPECT_EQ(ended, 1);

    qm::installUrlOpener();
    const size_t before = qmtest::shellEvents("ShellExecute").size();
    child<QPushButton>("pb_help")->click();
    const auto opened = qmtest::shellEvents("ShellExecute");
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_EQ(opened.back().value("verb", ""), "open");
    EXPECT_EQ(opened.back().value("file", "").rfind("https://", 0), 0u);
}

} // namespace
} // namespace stationtest

namespace stationtest {
namespace {

// On a real X server: the window at its natural sizes over a darkened sync space window.
class SettingScreenshots : public SettingWindowTest {
protected:
    void SetUp() override
    {
        SettingWindowTest::SetUp();
        // Without an X server the screenshots cannot be checked, so the whole test is skipped.
        if (!qmtest::onXServer())
            GTEST_SKIP() << "needs an X server";
    }
    static void settle()
    {
        // Five rounds of event handling, so layout and painting are done before sizes are read or
        // shots taken.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

TEST_F(SettingScreenshots, OverTheSyncSpaceWindow)
{
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei UI"));
    // The station made the sync space window; it is found by its class.
    MainWindowBase* space = nullptr;
    // There is no break, so the last top-level widget of that class is used.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (QLatin1String(top->metaObject()->className()) == QLatin1String("SyncSpaceWindow"))
            space = qobject_cast<MainWindowBase*>(top);
    ASSERT_NE(space, nullptr);
    space->show();
    // Parented to the sync space window instead of the fixture's parent, so the backdrop darkens
    // that window.
    window = new SettingWindow(space);
    window->moveToCenter(space);
    window->show();
    settle();
    // 306 because the root from SetUp is still registered.
    EXPECT_EQ(window->size(), QSize(562, 306));
    EXPECT_FALSE(window->isMaximizedByFrame());
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(window.data(), "settings_window")));
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(space, "settings_backdrop")));
    // As the user sees them: the panel over the darkened window.
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshotOfWindows({space, window.data()}, "settings_over_sync_space")));
    delete window.data();
    space->hide();

    // With the roots deleted, the window opened on the fixture's parent comes up at the smaller
    // 264 height.
    WindowsShellExtensions().deleteAllSyncRootUnderCurrentUid();
    open();
    settle();
    EXPECT_EQ(window->size(), QSize(562, 264));
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(window.data(), "settings_without_root")));
}

} // namespace
} // namespace stationtest
