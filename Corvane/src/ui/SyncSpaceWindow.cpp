/*
 * Draws the sync state bar and the traffic line of the sync space window. State changes and server
 * traffic messages arrive as signals connected to the window's own slots. slotSyncStateChange
 * filters states and passes the rest to setSyncStateUI, which resets the bar and draws it from the
 * StateLook table through lookOf. Traffic arrives either as two numbers from the network manager
 * or as a JSON message that jsonInteger reads, and both end in slotSyncFlow. Construction
 * registers meta types, draws the idle bar and asks the network manager for the folder list, the
 * traffic and the first history page.
 */
#include "Corvane/src/ui/SyncSpaceWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/ui/SizeText.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "ui_MainWindowBase.h"

namespace {

constexpr int kContentWidth = 760;
constexpr int kContentHeight = 520;

// How the bar draws one state: icon style, text and its width (0: leave them), whether the
// detail shows the state's text, and the buttons.
struct StateLook {
    const char* icon;
    const char* text;
    int textWidth;
    bool detail;
    bool syncControl;
    bool retry;
};

const StateLook kSyncing = {"image:url(:/png/icon_PC_inprogress.png);", "正在同步", 56, true, true, false};
const StateLook kFinished = {"image:url(:/png/icon_PC_finish.png);", "同步已完成", 70, false, true, false};
const StateLook kPaused = {"image:url(:/png/icon_PC_outsync.png);", "同步已暂停", 70, true, true, false};
const StateLook kError = {"image:url(:/png/icon_PC_abnormal.png);", "同步异常", 56, true, false, true};
// The comparing state shows only its text, with no detail and no buttons.
const StateLook kComparing = {"image:url(:/png/icon_PC_inprogress.png);", "同步信息比对中，请耐心等待。", 196, false,
                              false, false};

const StateLook* lookOf(enumSyncStateType state)
{
    switch (state) {
    case SyncStateSyncing: return &kSyncing;
    case SyncStateFinished: return &kFinished;
    case SyncStatePaused: return &kPaused;
    case SyncStateError: return &kError;
    case SyncStateComparing: return &kComparing;
    // Every other state has no look, including NoTask and Idle, which setSyncStateUI handles
    // before the lookup.
    default: return nullptr;
    }
}

qlonglong jsonInteger(const nlohmann::json& document, const char* name)
{
    const auto data = document.find("data");
    // The result is 0 when "data" is missing or not an object, or when the key is missing or not
    // an integer: {"data":{"total":"5"}} gives 0.
    if (data == document.end() || !data->is_object())
        return 0;
    const auto value = data->find(name);
    return value != data->end() && value->is_number_integer() ? value->get<qlonglong>() : 0;
}

} // namespace

SyncSpaceWindow::SyncSpaceWindow() : MainWindowBase(nullptr)
{
    // Registered before the connections below, so the enum and json values can travel in queued
    // signals from other threads.
    registerSyncStateMetaType();
    registerJsonMetaType();
    buildStateBar();
    flow_ = ui_->lbFlow;
    flow_->clear();
    setTitle(QStringLiteral("同步空间"));
    const QSize size = shadowSize(kContentWidth, kContentHeight);
    setMinimumSize(size);
    resize(size);
    // Signals are connected to the window's own slots. Emitted on the window's thread, the slot
    // runs at once; emitted on another thread, the call is queued to the window's thread.
    connect(this, &SyncSpaceWindow::signalSyncStateChange, this, &SyncSpaceWindow::slotSyncStateChange);
    connect(this, &SyncSpaceWindow::signalBroadcastFlow, this, &SyncSpaceWindow::slotBroadcastFlow);
    // Starts with the no-task label until a state arrives.
    setSyncStateUI(SyncStateIdle, QString());
    qm::NetworkManager* network = qm::NetworkManager::getInstance();
    connect(network, &qm::NetworkManager::signalSyncFlow, this, &SyncSpaceWindow::slotSyncFlow);
    network->requestSyncFolderList();
    network->requestSyncFlow();
    network->requestSyncHistoryList(1);
}

void SyncSpaceWindow::buildStateBar()
{
    auto* layout = new QVBoxLayout(ui_->widgetBody);
    // The stretch above pushes the state bar to the bottom of the body.
    layout->addStretch();
    auto* bar = new QHBoxLayout;
    stateWidget_ = new QWidget;
    auto* stateLayout = new QHBoxLayout(stateWidget_);
    stateIcon_ = new QLabel;
    stateIcon_->setFixedSize(16, 16);
    state_ = new QLabel;
    stateDetail_ = new QLabel;
    stateLayout->addWidget(stateIcon_);
    stateLayout->addWidget(state_);
    stateLayout->addWidget(stateDetail_);
    nothing_ = new QLabel(QStringLiteral("暂无同步任务"));
    nothing_->setAlignment(Qt::AlignCenter);
    controlWidget_ = new QWidget;
    auto* controls = new QHBoxLayout(controlWidget_);
    syncControl_ = new QPushButton;
    syncControl_->setObjectName("pb_syncControl");
    syncControl_->setCheckable(true);
    retry_ = new QPushButton;
    retry_->setObjectName("pb_syncControl2");
    controls->addWidget(syncControl_);
    controls->addWidget(retry_);
    bar->addWidget(stateWidget_);
    // Stretch factor 1 lets the no-task label fill the row while the state and control widgets are
    // hidden.
    bar->addWidget(nothing_, 1);
    bar->addWidget(controlWidget_);
    layout->addLayout(bar);
}

void SyncSpaceWindow::slotShowWindow()
{
    showToFront();
    emit qm::NetworkManager::getInstance()->signalUmengPointData("sync_home_show");
}

void SyncSpaceWindow::onShowMessageBox(QString title, QString message)
{
    MessageWindow box(this);
    box.showMessage(0, message, title);
}

// A paused bar is left only through 0; an error is not covered by a later "finished".
void SyncSpaceWindow::slotSyncStateChange(enumSyncStateType state, QString qstr)
{
    // Example: Paused followed by Syncing or Idle is dropped and the bar stays paused; Paused
    // followed by NoTask shows the empty label and clears the pause.
    if (syncState_ == SyncStatePaused && state != SyncStateNoTask)
        return;
    // Example: Error followed by Syncing is drawn and replaces the error.
    if (syncState_ == SyncStateError && state == SyncStateFinished)
        return;
    setSyncStateUI(state, qstr);
    // Stored after drawing, even for states without a look, so the filter above always compares
    // against the last accepted state.
    syncState_ = state;
}

void SyncSpaceWindow::setSyncStateUI(enumSyncStateType state, QString text)
{
    // Every draw starts from the same reset: the state and control widgets are shown, both buttons
    // and the empty label are hidden, and the tooltip is cleared.
    stateWidget_->show();
    controlWidget_->show();
    syncControl_->hide();
    retry_->hide();
    nothing_->hide();
    stateDetail_->setToolTip(QString());
    if (state == SyncStateNoTask || state == SyncStateIdle) {
        stateWidget_->hide();
        controlWidget_->hide();
        nothing_->show();
        return;
    }
    const StateLook* look = lookOf(state);
    // An unlisted state keeps the previous icon and text, with both buttons hidden.
    if (look == nullptr)
        return;
    stateIcon_->setStyleSheet(look->icon);
    state_->setText(QString::fromUtf8(look->text));
    state_->setFixedWidth(look->textWidth);
    // An error shows only windowsFileName of the text, with the full text in the tooltip. Syncing
    // and paused show the text as given. Finished and comparing leave the detail empty.
    stateDetail_->setText(!look->detail ? QString() : state == SyncStateError ? qm::windowsFileName(text) : text);
    if (state == SyncStateError)
        stateDetail_->setToolTip(text);
    syncControl_->setVisible(look->syncControl);
    retry_->setVisible(look->retry);
    // The checkable button is checked while syncing and unchecked when paused; other states leave
    // its check as it was.
    if (state == SyncStateSyncing || state == SyncStatePaused)
        syncControl_->setChecked(state == SyncStateSyncing);
}

void SyncSpaceWindow::slotSyncFlow(qlonglong total, qlonglong useSpace)
{
    // -1 shows the no-limit text, a positive total shows its size, and 0 or any other negative
    // shows nothing after the slash. Example: total 2147483648 and useSpace 1572864 give
    // "1.50MB/2.00GB" after the label.
    const QString totalText = total == -1 ? QStringLiteral("无限制") : total > 0 ? qm::sizeText(total) : QString();
    flow_->setText(QStringLiteral("同步流量   ") + qm::sizeText(useSpace) + "/" + totalText);
}

// A message without both numbers counts them as 0.
void SyncSpaceWindow::slotBroadcastFlow(nlohmann::json json)
{
    // The two keys are read independently, so a message with only "useTraffic" shows the use
    // followed by an empty total.
    slotSyncFlow(jsonInteger(json, "total"), jsonInteger(json, "useTraffic"));
}
