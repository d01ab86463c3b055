// The conflict and exit dialogs, alone and as the first-use dialog runs them.
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/firstuse/ClashTipWindow.h"
#include "Corvane/src/ui/firstuse/ExitWindow.h"
#include "tests/corvane_firstuse/FirstUseFixture.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestBed.h"

namespace firstusetest {
namespace {

using DialogsTest = FirstUseTest;

QString titleOf(QWidget* dialog)
{
    // Precondition: the dialog has a QLabel named "lbTitle", since the found child is dereferenced
    // directly.
    return dialog->findChild<QLabel*>("lbTitle")->text();
}

TEST_F(DialogsTest, ConflictDialogAnswersOnceAndIsGoneAfterEveryEnding)
{
    // Each row pairs a button with the run result expected from it: the merge button gives 1,
    // while the back button and the title close both give 0.
    const struct {
        const char* button;
        int result;
    } rows[] = {{"pb_mergeFile", 1}, {"pb_back", 0}, {"pbClose", 0}};
    // A path far longer than the field, with non-Latin folder names, checks that the field keeps
    // the whole text yet shows its start, with the cursor at 0.
    const QString longPath = QStringLiteral("C:\\Users\\u\\一个很长的文件夹名字\\") + QString(80, QLatin1Char('x'));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // A QPointer goes null when the dialog is deleted, so the test can check the self-deletion
        // without a dangling pointer.
        QPointer<ClashTipWindow> clash = new ClashTipWindow(dialog());
        int closes = 0;
        // Counts signalsClose emissions; every ending must emit it exactly once, not zero or
        // twice.
        QObject::connect(clash, &DialogBase::signalsClose, [&closes] { ++closes; });
        clash->setCachePath(longPath);
        EXPECT_EQ(clash->cachePathField()->text(), longPath);
        EXPECT_EQ(clash->cachePathField()->cursorPosition(), 0);
        EXPECT_EQ(clash->size(), QSize(510, 302));
        EXPECT_EQ(clash->minimumSize(), QSize(510, 302));
        EXPECT_EQ(titleOf(clash), QStringLiteral("同步文件夹冲突提示"));
        EXPECT_EQ(clash->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(clash->windowFlags().testFlag(Qt::Tool));
        qmtest::ModalDriver answer(row.button);
        EXPECT_EQ(clash->execWithFadeIn(), row.result);
        EXPECT_TRUE(answer.driven());
        // Deferred deletes only run when their posted events are delivered; flushing them here
        // lets the QPointer turn null if the dialog scheduled its own deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(clash.isNull());
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(DialogsTest, ExitDialogAloneSendsNothingForItsTitleCloseAndItsStart)
{
    // A serving double, so an empty message list means nothing was sent, not that nothing could
    // arrive.
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    for (const char* button : {"pbClose", "pb_ok"}) {
        SCOPED_TRACE(button);
        ExitWindow exitWindow(dialog());
        EXPECT_EQ(exitWindow.size(), QSize(408, 416));
        EXPECT_EQ(titleOf(&exitWindow), QStringLiteral("提示"));
        EXPECT_TRUE(exitWindow.findChild<QFrame*>("lineTop")->isHidden());
        EXPECT_EQ(exitWindow.windowModality(), Qt::WindowModal);
        qmtest::ModalDriver press(button);
        // Only pbClose counts as the title close: it gives 0 and isClosedByTitle true, while pb_ok
        // gives 1 and false.
        const bool byTitle = std::string(button) == "pbClose";
        EXPECT_EQ(exitWindow.execWithFadeIn(), byTitle ? 0 : 1);
        EXPECT_EQ(exitWindow.isClosedByTitle(), byTitle);
    }
    // The message list is static and checked once, after both rows.
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
}

// True when any captured error-level text starts with the prefix; rfind(prefix, 0) can only match
// at position 0, so "sendMaintenanceService failed, pipeName: x" matches but "x
// sendMaintenanceService failed" does not.
bool loggedWithPrefix(const qmtest::LogCapture& log, const std::string& prefix)
{
    for (const std::string& text : log.texts(spdlog::level::err))
        if (text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The first-use dialog's close button, then a press in the exit dialog it runs; with `after`,
// the modal widget that follows the exit dialog is looked at and closed.
class ExitFromFirstUse {
public:
    // The drivers chain: close_ is armed at construction and presses pbClose in the first-use
    // dialog; its callback arms exit_ for the exit dialog; when `after` is given, exit_'s callback
    // arms after_ with an empty button for the next modal widget, passing that widget to `after`.
    explicit ExitFromFirstUse(const char* exitButton, std::function<void(QWidget*)> after = nullptr)
        : close_("pbClose", [this, exitButton, after](QWidget*) {
              exit_ = std::make_unique<qmtest::ModalDriver>(exitButton, [this, after](QWidget*) {
                  if (after)
                      after_ = std::make_unique<qmtest::ModalDriver>("", after);
              });
          })
    {
    }
    // False until close_'s callback has created exit_, so it also tells whether the first-use
    // close was pressed.
    bool exitDriven() const { return exit_ && exit_->driven(); }

private:
    // Both pointers are declared before close_, so they already exist when close_ is constructed
    // with a callback that assigns them.
    std::unique_ptr<qmtest::ModalDriver> after_;
    std::unique_ptr<qmtest::ModalDriver> exit_;
    qmtest::ModalDriver close_;
};

TEST_F(DialogsTest, QuitFromFirstUseSendsOneLineAndHidesItWithOrWithoutTheService)
{
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served);
        // Left null in the unserved row, so no double serves the pipe and the send must fail.
        std::unique_ptr<qmtest::MaintenanceDouble> service;
        if (served)
            service = std::make_unique<qmtest::MaintenanceDouble>();
        qmtest::LogCapture log;
        ExitFromFirstUse quit("pb_exit");
        // pb_exit in the exit dialog ends the first-use run with 0 and hides the dialog.
        EXPECT_EQ(dialog()->execWithFadeIn(), 0);
        EXPECT_TRUE(quit.exitDriven());
        EXPECT_FALSE(dialog()->isVisible());
        if (served) {
            // The double records on its own thread.
            processEventsUntil([] { return !qmtest::MaintenanceDouble::messages().empty(); }, 5000);
            processEventsFor(100);
            EXPECT_EQ(qmtest::MaintenanceDouble::messages(), std::vector<std::string>{"quitBrevan\n"});
        }
        else
            EXPECT_TRUE(loggedWithPrefix(log, "sendMaintenanceService failed, pipeName: "));
    }
    EXPECT_TRUE(usageEvents() == std::vector<std::string>{}) << "nothing started";
}

TEST_F(DialogsTest, ClosingTheExitDialogByItsTitleKeepsFirstUseOpen)
{
    qmtest::MaintenanceDouble service;
    bool stillOpen = false;
    // Once the exit dialog is gone, the first-use dialog is the modal one again.
    ExitFromFirstUse keep("pbClose", [&](QWidget* shown) { stillOpen = shown == dialog() && dialog()->isVisible(); });
    EXPECT_EQ(dialog()->execWithFadeIn(), 0);
    EXPECT_TRUE(keep.exitDriven());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
}

TEST_F(DialogsTest, StartInTheExitDialogStartsAsTheStartButtonDoes)
{
    // The folder ends in the fixture's user id, as a picked folder would.
    const std::string folder = "C:\\Users\\u\\Sync\\" + user;
    chooseFolder(QString::fromStdString(folder));
    ExitFromFirstUse start("pb_ok");
    EXPECT_EQ(dialog()->execWithFadeIn(), 1);
    EXPECT_TRUE(start.exitDriven());
    // The start through the exit dialog registers the chosen folder and sends sync_start_click
    // once, as the test's name says the start button does.
    EXPECT_EQ(registeredMainRoot(), folder);
    EXPECT_TRUE(usageEvents() == std::vector<std::string>{"sync_start_click"});
}

// Alt+F4 on a dialog of the way: the run ends, nothing is sent and nothing is started.
TEST_F(DialogsTest, ASystemCloseOfTheConflictOrExitDialogEndsItsRunQuietly)
{
    qmtest::MaintenanceDouble service;
    QPointer<ClashTipWindow> clash = new ClashTipWindow(dialog());
    // An empty button name closes the conflict dialog without any of its buttons; it returns 0 and
    // still deletes itself.
    qmtest::ModalDriver closeClash("");
    EXPECT_EQ(clash->execWithFadeIn(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clash.isNull());

    // Not by its title bar: the first-use dialog goes as after "退出", without the quit.
    ExitFromFirstUse closeExit("");
    EXPECT_EQ(dialog()->execWithFadeIn(), 0);
    EXPECT_TRUE(closeExit.exitDriven());
    EXPECT_FALSE(dialog()->isVisible());
    // Gives the double's thread 200 ms, so a late quit message would still show up before the
    // empty check.
    processEventsFor(200);
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
    EXPECT_TRUE(usageEvents().empty());
}

} // namespace
} // namespace firstusetest
