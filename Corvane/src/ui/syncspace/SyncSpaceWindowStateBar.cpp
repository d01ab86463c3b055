// The state bar, its pause and retry buttons, and the traffic label of the sync space window.
#include <QLabel>
#include <spdlog/spdlog.h>

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/tasks/SettledState.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/SizeText.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "ui_MainWindowBase.h"
#include "ui_SyncSpaceWindow.h"

namespace {

// How the bar draws one state: icon style, text and its width, what the detail shows, and the
// buttons.
enum class Detail { None, Text, FileName };

struct StateLook {
    const char* icon;
    const char* text;
    int textWidth;
    Detail detail;
    bool syncControl;
    bool retry;
};

const StateLook kSyncing = {"image:url(:/png/icon_PC_inprogress.png);", "正在同步", 56, Detail::Text, true, false};
const StateLook kFinished = {"image:url(:/png/icon_PC_finish.png);", "同步已完成", 70, Detail::None, true, false};
const StateLook kPaused = {"image:url(:/png/icon_PC_outsync.png);", "同步已暂停", 70, Detail::Text, true, false};
const StateLook kError = {"image:url(:/png/icon_PC_abnormal.png);", "同步异常", 56, Detail::FileName, false, true};
const StateLook kComparing = {"image:url(:/png/icon_PC_inprogress.png);", "同步信息比对中，请耐心等待。", 196,
                              Detail::None, false, false};

// The detail of the error bar while the service refuses the login.
const char kLoginRefusedText[] = "登录已失效，同步失败";

const StateLook* lookOf(enumSyncStateType state)
{
    switch (state) {
    case SyncStateSyncing: return &kSyncing;
    case SyncStateFinished: return &kFinished;
    case SyncStatePaused: return &kPaused;
    case SyncStateError: return &kError;
    case SyncStateComparing: return &kComparing;
    default: return nullptr;
    }
}

QString detailOf(const StateLook& look, const QString& text)
{
    switch (look.detail) {
    case Detail::Text: return text;
    case Detail::FileName: return qm::windowsFileName(text);
    default: return QString();
    }
}

} // namespace

QString SyncSpaceWindow::stateText() const
{
    return ui->lbState->text();
}

QString SyncSpaceWindow::stateDetail() const
{
    return ui->lbState2->text();
}

bool SyncSpaceWindow::showsNothingToDo() const
{
    return !ui->lbNothing->isHidden() && ui->stateWidget->isHidden();
}

QString SyncSpaceWindow::flowText() const
{
    return ui_->lbFlow->text();
}

// A paused bar is left only through 0, and an error is not covered by a later "finished"; every
// other state replaces every other, a refused login's notice included.
void SyncSpaceWindow::slotSyncStateChange(enumSyncStateType state, QString qstr)
{
    if (syncState == SyncStatePaused && state != SyncStateNoTask)
        return;
    if (syncState == SyncStateError && state == SyncStateFinished)
        return;
    setSyncStateUI(state, qstr);
    syncState = state;
}

void SyncSpaceWindow::slotLoginRefused(QString reason)
{
    showErrorNotice(QString::fromUtf8(kLoginRefusedText), reason);
}

void SyncSpaceWindow::slotSettingMissing(QString problem)
{
    showErrorNotice(problem, problem);
}

void SyncSpaceWindow::showErrorNotice(const QString& notice, const QString& tip)
{
    if (syncState == SyncStatePaused)
        return;
    setSyncStateUI(SyncStateError, tip);
    ui->lbState2->setText(notice);
    syncState = SyncStateError;
}

void SyncSpaceWindow::setSyncStateUI(enumSyncStateType state, QString text)
{
    ui->stateWidget->show();
    ui->controlWidget->show();
    ui->pb_syncControl->hide();
    ui->pb_syncControl2->hide();
    ui->lbNothing->hide();
    ui->lbState2->setToolTip(QString());
    if (state == SyncStateNoTask || state == SyncStateIdle) {
        ui->stateWidget->hide();
        ui->controlWidget->hide();
        ui->lbNothing->show();
        return;
    }
    const StateLook* look = lookOf(state);
    if (look == nullptr)
        return;
    ui->lbStateIcon->setStyleSheet(look->icon);
    ui->lbState->setText(QString::fromUtf8(look->text));
    ui->lbState->setFixedWidth(look->textWidth);
    ui->lbState2->setText(detailOf(*look, text));
    if (state == SyncStateError)
        ui->lbState2->setToolTip(text);
    ui->pb_syncControl->setVisible(look->syncControl);
    ui->pb_syncControl2->setVisible(look->retry);
    if (state == SyncStateSyncing || state == SyncStatePaused)
        ui->pb_syncControl->setChecked(state == SyncStateSyncing);
}

// Checked lets the task thread run and always leaves a paused bar; unchecked pauses it and
// stops the upload in progress, whose stop shows the paused bar.
void SyncSpaceWindow::onSyncControl(bool checked)
{
    qm::Brevan::getInstance()->setSyncPaused(checked);
    if (checked) {
        syncState = SyncStateSyncing;
        qm::showSettledState(SyncStateIdle);
        return;
    }
    qm::NetworkManager::getInstance()->requestStopUpload();
}

void SyncSpaceWindow::onSyncControlRetry(bool)
{
    if (!SyncTaskQueue::retryFailed())
        qm::showSettledState(SyncStateIdle);
}

void SyncSpaceWindow::slotSyncFlow(qlonglong total, qlonglong useSpace)
{
    const QString totalText = total == -1 ? QStringLiteral("无限制") : total > 0 ? qm::sizeText(total) : QString();
    ui_->lbFlow->setText(QStringLiteral("同步流量   ") + qm::sizeText(useSpace) + "/" + totalText);
}

void SyncSpaceWindow::slotSyncSpace(qlonglong total, qlonglong useSpace)
{
    ui_->lbFlow->setText(QStringLiteral("同步流量 ") + qm::sizeText(useSpace) + " / " +
                         QString::number(total / 1073741824LL) + "GB");
}

// Both numbers are needed: a message without them as integers is dropped.
void SyncSpaceWindow::slotBroadcastFlow(nlohmann::json json)
{
    const auto isInteger = [](const nlohmann::json& data, const char* key) {
        return data.contains(key) && data.at(key).is_number_integer();
    };
    const nlohmann::json data = json.is_object() ? json.value("data", nlohmann::json()) : nlohmann::json();
    if (!data.is_object() || !isInteger(data, "total") || !isInteger(data, "useTraffic")) {
        spdlog::warn("FLOW message without integer traffic figures ignored.");
        return;
    }
    slotSyncFlow(data.at("total").get<qlonglong>(), data.at("useTraffic").get<qlonglong>());
}
