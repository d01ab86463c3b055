// The settings window's switch of sync on this computer (its button is hidden).
#include "Corvane/src/ui/settings/SettingWindow.h"

#include <QApplication>

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "Corvane/src/ui/firstuse/FirstUseWindow.h"
#include "ui_SettingWindow.h"

// checked: the button's new state; on means that sync is on.
void SettingWindow::onStopSyncSpace(int checked)
{
    // A non-zero value means the user switched sync on, and the first-use window does the
    // enabling.
    if (checked != 0) {
        FirstUseWindow* firstUse = FirstUseWindow::getInstance();
        // With no first-use window, the button keeps its new checked state.
        if (firstUse == nullptr)
            return;
        firstUse->moveToCenter(this);
        // Any result other than 1 counts as cancelled, so the button goes back to unchecked.
        if (firstUse->execWithFadeIn() != 1) {
            form_->pb_stopSyncSpace->setChecked(false);
            return;
        }
        showMessage(2, QStringLiteral("提示"), QStringLiteral("开启同步空间成功。"));
        updateSyncSpaceState(true);
        return;
    }
    MessageWindow box(this);
    box.showMessage(1, QStringLiteral("确定停用同步空间功能吗？"), QStringLiteral("提示"));
    if (!box.result()) {
        // Declining leaves sync on, so the button is checked again to match.
        form_->pb_stopSyncSpace->setChecked(true);
        return;
    }
    // The window is disabled and shows a wait cursor only while stopProvider runs. Both are undone
    // before the result is checked, so a failure leaves the window usable for a retry.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool stopped = qm::Brevan::getInstance()->stopProvider();
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (!stopped) {
        showMessage(3, QStringLiteral("提示"), QStringLiteral("停止同步失败，请重试"));
        return;
    }
    updateSyncSpaceState(false);
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateNoTask, QString());
    showMessage(2, QStringLiteral("提示"), QStringLiteral("停用同步空间成功。"));
}
