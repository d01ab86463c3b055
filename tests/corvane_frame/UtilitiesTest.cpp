/*
 * Tests the window-side helpers that bridge the Windows view of paths and the shell with the Linux
 * test machine. These are converting paths and wide text both ways, picking folders, building and
 * opening web and file addresses, and starting programs detached. Calls that reach the shell are
 * recorded by the test bed and read back through qmtest::shellEvents by event name, with one event
 * per call. machine gives the Linux folders behind the drive letters, and standin changes machine
 * facts such as removing a drive or presetting the folder picker's answer.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "Corvane/src/ui/common/DetachedStart.h"
#include "Corvane/src/ui/common/FolderPicker.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/common/UrlOpener.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tests/support/QtTestBed.h"

namespace {

class WindowUtilities : public qmtest::QtMachineTest {};

TEST_F(WindowUtilities, PathPairBothWays)
{
    // The Linux folder that drive C maps to on the test machine.
    const QString driveC = QString::fromStdString(machine.driveC());
    struct Case {
        QString windows;
        QString qt;
    };
    // Each pair must convert in both directions; Z: maps to the Linux root, so Z:\tmp is /tmp.
    const Case cases[] = {
        {"C:\\Users\\x", driveC + "/Users/x"},
        {"C:\\同步 空间\\a&b#c", driveC + "/同步 空间/a&b#c"},
        {"Z:\\tmp", "/tmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::qtPathOf(c.windows), c.qt);
        EXPECT_EQ(qm::windowsPathOf(c.qt), c.windows);
    }
    // The long-path prefix is dropped before mapping.
    EXPECT_EQ(qm::qtPathOf("\\\\?\\C:\\Users"), driveC + "/Users");
    EXPECT_EQ(qm::qtPathOf("Q:\\nowhere"), ""); // no such drive
    // Removing Z comes after the round trips above, which depend on Z being present; without it
    // /tmp lies on no drive.
    ASSERT_TRUE(standin::removeDrive('Z'));
    EXPECT_EQ(qm::windowsPathOf("/tmp"), ""); // on no drive
}

TEST_F(WindowUtilities, WideTextKeepsUtf16Units)
{
    // QString counts UTF-16 units: two characters, a space, the four-byte UTF-8 sequence as two
    // units, a space and a, so 7 in all.
    const QString text = QString::fromUtf8("同步 \xF0\x9F\x98\x80 a");
    const std::wstring wide = qm::wideOf(text);
    EXPECT_EQ(wide.size(), static_cast<size_t>(text.size())); // the emoji is two units
    EXPECT_EQ(qm::qStringOf(wide), text);
}

TEST_F(WindowUtilities, FolderPickerPresetAnswersWithoutDialog)
{
    // A preset answer returns at once without opening a dialog, and the call is still recorded
    // with its caption, start folder and answer.
    ASSERT_TRUE(standin::setMachineFact("folderPickerAnswer", "D:\\picked"));
    EXPECT_EQ(qm::pickFolder(nullptr, "选择文件夹", "C:\\Users"), "D:\\picked");
    const auto picks = qmtest::shellEvents("FolderPicker");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0]["caption"], "选择文件夹");
    EXPECT_EQ(picks[0]["start"], "C:\\Users");
    EXPECT_EQ(picks[0]["answer"], "D:\\picked");
}

TEST_F(WindowUtilities, FolderPickerDialogClosedIsCancel)
{
    // The start folder must exist on disk for the dialog to open in it.
    QDir().mkpath(QString::fromStdString(machine.driveC()) + "/Users");
    QString shownFolder;
    qmtest::ModalDriver driver("", [&](QWidget* shown) {
        if (auto* dialog = qobject_cast<QFileDialog*>(shown))
            shownFolder = dialog->directory().absolutePath();
    });
    // Closing the dialog gives an empty result, the same as a cancel.
    EXPECT_EQ(qm::pickFolder(nullptr, "pick", "C:\\Users"), "");
    EXPECT_TRUE(driver.driven());
    EXPECT_EQ(shownFolder, QString::fromStdString(machine.driveC()) + "/Users"); // opened at the Linux path
    // A cancelled pick is still recorded as one FolderPicker event.
    ASSERT_EQ(qmtest::shellEvents("FolderPicker").size(), 1u);
}

// The dialog's answer is a Linux path; the caller gets it in Windows form, and a folder on no
// drive of the machine counts as a cancel.
TEST_F(WindowUtilities, FolderPickerAnswersInWindowsForm)
{
    const QString driveC = QString::fromStdString(machine.driveC());
    // outside lies under the machine root but not under drive C; only Z, mapped to the Linux root,
    // would cover it.
    const QString outside = QString::fromStdString(machine.root()) + "/outside";
    QDir().mkpath(driveC + "/同步 空间");
    QDir().mkpath(outside);
    struct Case {
        QString chosen;
        bool dropZ;
        QString answer;
    };
    const Case cases[] = {
        {driveC + "/同步 空间", false, "C:\\同步 空间"},
        {outside, true, ""},
    };
    for (const Case& c : cases) {
        // Z is dropped only for the second case, so that outside is on no drive and the pick
        // counts as a cancel.
        if (c.dropZ) {
            ASSERT_TRUE(standin::removeDrive('Z'));
        }
        qmtest::ModalDriver driver("", [&](QWidget* shown) {
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            // The path is typed into the dialog's file-name field and accepted, as a user would
            // do, rather than set through the dialog's API.
            auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"); // as a user types it
            ASSERT_NE(typed, nullptr);
            typed->setText(c.chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        EXPECT_EQ(qm::pickFolder(nullptr, "pick", "C:\\"), c.answer) << c.chosen.toStdString();
        EXPECT_TRUE(driver.driven());
    }
}

TEST_F(WindowUtilities, WebAddressesReachTheShellIntact)
{
    qm::installUrlOpener();
    // Both values hold characters that have meaning in a URL, such as spaces, &, =, #, + and %,
    // which must come back unchanged.
    const std::vector<std::pair<QString, QString>> values{
        {"synchronousSpacePath", "C:\\a b&c=d#e+f\\同步空间"},
        {"pcToken", "x y/z?&%"},
    };
    const QUrl address = qm::webAddress("https://web.example.test/SynchronousSpace/main", values);
    ASSERT_TRUE(QDesktopServices::openUrl(address));
    const auto opened = qmtest::shellEvents("ShellExecute");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["verb"], "open");
    // StrictMode makes an address with bad percent-encoding invalid, so the check below catches a
    // malformed address.
    const QUrl received(QString::fromStdString(opened[0]["file"].get<std::string>()), QUrl::StrictMode);
    ASSERT_TRUE(received.isValid());
    EXPECT_EQ(received.host(), "web.example.test");
    EXPECT_EQ(received.path(), "/SynchronousSpace/main");
    const QUrlQuery query(received);
    // Fully decoded values equal the originals only if each was encoded when the address was
    // built.
    for (const auto& [name, value] : values)
        EXPECT_EQ(query.queryItemValue(name, QUrl::FullyDecoded), value) << name.toStdString();
}

TEST_F(WindowUtilities, FileAddressesOpenAsWindowsPaths)
{
    qm::installUrlOpener();
    machine.writeFile(machine.driveC() + "/Users/x/readme.txt", "x");
    struct Case {
        QUrl address;
        const char* file;
    };
    // A file address naming drive C and one built from drive C's Linux folder both reach the shell
    // as the same kind of Windows path.
    const Case cases[] = {
        {QUrl("file:///C:/Users/x/readme.txt"), "C:\\Users\\x\\readme.txt"},
        {QUrl::fromLocalFile(QString::fromStdString(machine.driveC()) + "/Users/x"), "C:\\Users\\x"},
    };
    for (const Case& c : cases)
        QDesktopServices::openUrl(c.address);
    const auto opened = qmtest::shellEvents("ShellExecute");
    // One ShellExecute event per openUrl call, in call order, so events are matched to cases by
    // index.
    ASSERT_EQ(opened.size(), std::size(cases));
    for (size_t i = 0; i < opened.size(); ++i)
        EXPECT_EQ(opened[i]["file"], cases[i].file);
}

TEST_F(WindowUtilities, DetachedStarts)
{
    // Explorer belongs to the desktop: handed to the shell, recorded, never run.
    EXPECT_TRUE(qm::startDetached("explorer.exe", {"/select,C:\\a b\\c.txt"}));
    const auto opened = qmtest::shellEvents("ShellExecute");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["file"], "explorer.exe");
    // The one argument contains a space, so it reaches the shell wrapped in double quotes.
    EXPECT_EQ(opened[0]["parameters"], "\"/select,C:\\a b\\c.txt\"");
    // Another program starts for real through the Windows call.
    EXPECT_TRUE(qm::startDetached("Z:\\bin\\true", {"a b", "c\"d"}));
    // A program that does not exist makes startDetached return false.
    EXPECT_FALSE(qm::startDetached("C:\\no\\such\\program.exe", {}));
}

} // namespace
