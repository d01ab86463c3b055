/*
 * Runs the sync space window. The constructor builds the form inside the base frame's body, styles
 * it, and wires buttons, search edits, scroll bars and timers. It then connects network replies
 * and requests the folder list, the traffic and the first history page. Each page has three views
 * chosen by setSyncFolderView or setHistoryView, and the view mode fields record whether the list
 * or the search view is current. Typing restarts a 300 ms single-shot timer whose timeout sends
 * the search request, and replies that arrive after the keyword was emptied change nothing.
 */
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTabBar>
#include <nlohmann/json.hpp>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/ui/common/UrlOpener.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "Corvane/src/ui/settings/SettingWindow.h"
#include "Corvane/src/ui/syncspace/OpenWebPath.h"
#include "Corvane/src/ui/syncspace/SyncSpaceLook.h"
#include "ui_MainWindowBase.h"
#include "ui_SyncSpaceWindow.h"

namespace {

// Content area in pixels; passed through shadowSize, it gives both the minimum size and the
// starting size.
constexpr int kContentWidth = 814;
constexpr int kContentHeight = 661;
// Debounce: changes less than 300 ms apart send only one request, for the last text.
constexpr int kSearchDelayMilliseconds = 300;

void usageEvent(const char* eventCode, const char* button, const char* pageShow)
{
    // Every usage event goes out as a signal of the network manager.
    emit qm::NetworkManager::getInstance()->signalUmengPointData(eventCode, button, pageShow);
}

} // namespace

SyncSpaceWindow::SyncSpaceWindow() : MainWindowBase(nullptr), ui(new Ui_SyncSpaceWindow)
{
    // The form is built inside the base frame's body widget, so title bar parts stay in ui_ and
    // body parts in ui.
    ui->setupUi(ui_->widgetBody);
    raise();
    // Registered before any connection is made, so queued signals carrying these types can be
    // delivered.
    registerSyncStateMetaType();
    registerJsonMetaType();
    // The web pages of this window and its lists open through the shell.
    qm::installUrlOpener();
    setTitle(QStringLiteral("同步空间"));
    initUi();
    initConnections();
    initNetworkConnections();
}

// The settings window is asked to close (it deletes itself), never deleted under its own feet;
// its last signal must not reach this window's members, which are gone before it is.
SyncSpaceWindow::~SyncSpaceWindow()
{
    if (settingWindow) {
        disconnect(settingWindow, nullptr, this, nullptr);
        settingWindow->close();
    }
    delete clearSearchFileButton;
    delete clearSearchHistoryButton;
    delete ui;
}

void SyncSpaceWindow::initUi()
{
    const QSize size = shadowSize(kContentWidth, kContentHeight);
    setMinimumSize(size);
    resize(size);
    setTitleHeight(48);
    setCloseButtonStyle(false);
    setTitleLineVisible(false);
    setMinimizeButtonVisible(true);
    setMaximizeButtonVisible(true);
    setSyncStateUI(SyncStateIdle, QString());
    // Mode 2 leaves the mode field untouched, so the mode is set to 0 explicitly: the list stays
    // the view that searches and replies compare against.
    setSyncFolderView(2, QStringLiteral("暂无同步文件"));
    syncFolderViewMode = 0;
    setHistoryView(2, QStringLiteral("暂无操作记录"));
    historyViewMode = 0;
    initSearchEdits();
    // Exclusive: checking one page button unchecks the other.
    pageButtonGroup.setExclusive(true);
    pageButtonGroup.addButton(ui->pb_syncFolderList);
    pageButtonGroup.addButton(ui->pb_history);
    qm::syncspace::applyTitleLook(*ui_);
    qm::syncspace::applyBodyLook(*ui);
}

void SyncSpaceWindow::initSearchEdits()
{
    clearSearchFileButton = qm::syncspace::decorateSearchEdit(ui->le_searchSyncFile);
    clearSearchHistoryButton = qm::syncspace::decorateSearchEdit(ui->le_historySearch);
}

void SyncSpaceWindow::initConnections()
{
    connect(ui->pb_syncFolderList, &QPushButton::clicked, this, &SyncSpaceWindow::onOpenSyncFolderTab);
    connect(ui->pb_history, &QPushButton::clicked, this, &SyncSpaceWindow::onOpenHistoryTab);
    connect(ui->pb_goCachePath, &QPushButton::clicked, this, &SyncSpaceWindow::onGoExplorerSyncCache);
    connect(ui->pb_goWeb, &QPushButton::clicked, this, &SyncSpaceWindow::onGoWeb);
    connect(ui->pb_openSettingWindow, &QPushButton::clicked, this, &SyncSpaceWindow::onOpenSettingWindow);
    connect(ui->pb_syncControl, &QPushButton::clicked, this, &SyncSpaceWindow::onSyncControl);
    connect(ui->pb_syncControl2, &QPushButton::clicked, this, &SyncSpaceWindow::onSyncControlRetry);
    connect(ui->le_searchSyncFile, &QLineEdit::textChanged, this, &SyncSpaceWindow::onTextChangedSyncFolder);
    connect(ui->le_historySearch, &QLineEdit::textChanged, this, &SyncSpaceWindow::onTextChangedHistory);
    // Each table's scroll bar drives that table's paging directly; the table decides when the
    // bottom has been reached.
    connect(ui->tw_history->verticalScrollBar(), &QScrollBar::valueChanged, ui->tw_history,
            &HistoryTableWidget::onHistoryScrollValueChanged);
    connect(ui->tw_historySearch->verticalScrollBar(), &QScrollBar::valueChanged, ui->tw_historySearch,
            &HistoryTableWidget::onSearchScrollValueChanged);
    // Single-shot, so a stop and start on each change restarts the countdown instead of firing
    // repeatedly.
    for (QTimer* timer : {&searchFileTimer, &searchHistoryTimer}) {
        timer->setInterval(kSearchDelayMilliseconds);
        timer->setSingleShot(true);
    }
    connect(&searchFileTimer, &QTimer::timeout, this, &SyncSpaceWindow::slotSearchFileTimer);
    connect(&searchHistoryTimer, &QTimer::timeout, this, &SyncSpaceWindow::slotSearchHistoryTimer);
    // With an automatic connection, an emit from another thread is queued to this window's thread.
    connect(this, &SyncSpaceWindow::signalBroadcastFlow, this, &SyncSpaceWindow::slotBroadcastFlow);
}

// Where two receivers share a signal, the list or table takes the reply before the window
// switches its view; the history's queued slot sees the rows before the reply's.
void SyncSpaceWindow::initNetworkConnections()
{
    qm::NetworkManager* network = qm::NetworkManager::getInstance();
    connect(network, &qm::NetworkManager::signalSyncFlow, this, &SyncSpaceWindow::slotSyncFlow);
    connect(network, &qm::NetworkManager::signalSyncFolder, ui->lw_syncFolder, &FileListWidget::updateSyncFolderList);
    connect(network, &qm::NetworkManager::signalSyncFolder, this, &SyncSpaceWindow::slotSyncFolder);
    connect(network, &qm::NetworkManager::signalHistory, this, &SyncSpaceWindow::slotHistory, Qt::QueuedConnection);
    connect(network, &qm::NetworkManager::signalSearchSyncFolder, this, &SyncSpaceWindow::slotSearchFile);
    connect(network, &qm::NetworkManager::signalSearchHistory, ui->tw_historySearch,
            &HistoryTableWidget::updateSearchHistory);
    connect(network, &qm::NetworkManager::signalSearchHistory, this, &SyncSpaceWindow::slotSearchHistory);
    connect(network, &qm::NetworkManager::signalHistory, ui->tw_history, &HistoryTableWidget::updateHistory,
            Qt::QueuedConnection);
    connect(this, &SyncSpaceWindow::signalSyncStateChange, this, &SyncSpaceWindow::slotSyncStateChange);
    // The first requests are sent only after every connection exists, so no reply arrives unheard.
    network->requestSyncFolderList();
    network->requestSyncFlow();
    network->requestSyncHistoryList(1);
}

void SyncSpaceWindow::setSyncFolderView(int mode, QString text)
{
    // All three views are hidden first, so exactly one is visible afterwards for modes 0 to 2. Any
    // other mode leaves all three hidden.
    ui->lw_syncFolder->hide();
    ui->tw_syncFolderSearch->hide();
    ui->widget_syncFolderNothing->hide();
    if (mode == 0) {
        ui->lw_syncFolder->show();
        syncFolderViewMode = 0;
    } else if (mode == 1) {
        ui->tw_syncFolderSearch->show();
        syncFolderViewMode = 1;
    } else if (mode == 2) {
        ui->widget_syncFolderNothing->show();
        ui->lb_syncFolderNothing->setText(text);
    }
}

void SyncSpaceWindow::setHistoryView(int mode, QString text)
{
    ui->tw_history->hide();
    ui->tw_historySearch->hide();
    ui->widget_historyNothing->hide();
    // Logged only when the history tab is showing and the list view is being chosen.
    if (ui->twParent->currentIndex() == 1 && mode == 0)
        usageEvent("sync_page_show", "", "record");
    if (mode == 0) {
        ui->tw_history->show();
        historyViewMode = 0;
    } else if (mode == 1) {
        ui->tw_historySearch->show();
        historyViewMode = 1;
    } else if (mode == 2) {
        ui->widget_historyNothing->show();
        ui->lb_historyNothing->setText(text);
    }
}

void SyncSpaceWindow::onOpenSyncFolderTab()
{
    ui->twParent->setCurrentIndex(0);
    usageEvent("sync_home_click", "sync_home", "");
}

void SyncSpaceWindow::onOpenHistoryTab()
{
    // Coming from the other tab restarts paging at page 1. A click while already on the tab keeps
    // the pages loaded so far.
    if (ui->twParent->currentIndex() != 1) {
        ui->tw_history->resetHistoryPage();
        qm::NetworkManager::getInstance()->requestSyncHistoryList(1);
    }
    ui->twParent->setCurrentIndex(1);
    usageEvent("sync_home_click", "record_tab", "");
}

void SyncSpaceWindow::onGoExplorerSyncCache()
{
    // "shell:::" followed by a GUID opens that shell namespace folder.
    openExplorer(L"shell:::" + kProviderGuid);
    usageEvent("sync_home_click", "file_open", "");
}

void SyncSpaceWindow::onGoWeb()
{
    // An empty path opens the space's root page. The base comes from the host configuration, not
    // from the login host that openWebPath uses.
    qm::openSyncSpacePage(QString::fromStdString(peekHostApiByName("electron", "baseDomain")), QString());
    usageEvent("sync_home_click", "web_open", "");
}

void SyncSpaceWindow::onOpenSettingWindow()
{
    // Created once and reused. The close signal nulls the pointer, so the next click creates a new
    // window.
    if (!settingWindow) {
        settingWindow = new SettingWindow(this);
        connect(settingWindow, &MainWindowBase::signalsClose, this, [this] { settingWindow = nullptr; });
    }
    settingWindow->showWithFadeIn();
    centreSettingWindow();
    usageEvent("sync_home_click", "settings", "");
    usageEvent("sync_page_show", "", "settings");
}

void SyncSpaceWindow::centreSettingWindow()
{
    if (!settingWindow)
        return;
    const QRect area = geometry();
    // Example: this window at (100,100) sized 830×700 and a 400×300 settings window gives
    // (315,300).
    settingWindow->move(area.x() + (area.width() - settingWindow->width()) / 2,
                        area.y() + (area.height() - settingWindow->height()) / 2);
}

void SyncSpaceWindow::moveEvent(QMoveEvent* event)
{
    centreSettingWindow();
    MainWindowBase::moveEvent(event);
}

void SyncSpaceWindow::closeEvent(QCloseEvent* event)
{
    // The event is ignored, so the window is only hidden and the instance lives on.
    event->ignore();
    if (settingWindow)
        settingWindow->close();
    // Cleared at once rather than waiting for the settings window's close signal.
    settingWindow = nullptr;
    hide();
}

void SyncSpaceWindow::slotShowWindow()
{
    showToFront();
    usageEvent("sync_home_show", "", "");
}

// The notice waits in a loop of its own, in which further requests arrive: each would stack
// another window and another loop on top, none freed until the user closed every one.
void SyncSpaceWindow::onShowMessageBox(QString title, QString message)
{
    if (messageBox) {
        messageBox->raise();
        messageBox->activateWindow();
        return;
    }
    // The box lives on the stack while showMessage blocks. When it is destroyed on return, the
    // QPointer nulls itself and the next request can open a notice again.
    MessageWindow box(this);
    messageBox = &box;
    box.showMessage(0, message, title);
}

void SyncSpaceWindow::onSearchTextEdited(QString) {}

void SyncSpaceWindow::onTextChangedSyncFolder(QString text)
{
    // Stopping first keeps a pending timeout from sending an older keyword. The stored keyword is
    // what the timer slot sends.
    searchFileTimer.stop();
    searchFileKeyword = text;
    // Old results are cleared at once, so the table never shows rows for another keyword.
    ui->tw_syncFolderSearch->clearTable();
    ui->tw_syncFolderSearch->setSearchText(text);
    clearSearchFileButton->setVisible(!text.isEmpty());
    // Emptying the edit returns to the list and sends no request.
    if (text.isEmpty()) {
        setSyncFolderView(0);
        return;
    }
    searchFileTimer.start();
}

void SyncSpaceWindow::slotSearchFileTimer()
{
    qm::NetworkManager::getInstance()->requestSearchSyncFolder(1, searchFileKeyword.toStdString());
    usageEvent("sync_home_click", "search", "");
}

// A reply that arrives after the edit was emptied changes nothing. Entries that make no row
// count as none.
void SyncSpaceWindow::slotSearchFile(QJsonObject data)
{
    if (searchFileKeyword.isEmpty())
        return;
    // The event is logged only while the list view is still current, that is, for a search reply
    // that arrives before the search view was shown.
    if (ui->twParent->currentIndex() == 0 && syncFolderViewMode == 0)
        usageEvent("sync_page_show", "", "search");
    if (FileTableWidget::readableEntries(data) > 0) {
        setSyncFolderView(1);
    } else if (ui->tw_syncFolderSearch->rowCount() == 0) {
        setSyncFolderView(2, QStringLiteral("暂无搜索结果"));
        syncFolderViewMode = 1;
    }
}

void SyncSpaceWindow::onTextChangedHistory(QString text)
{
    searchHistoryTimer.stop();
    searchHistoryKeyword = text;
    ui->tw_historySearch->clearSearchTable();
    ui->tw_historySearch->setSearchText(text);
    clearSearchHistoryButton->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        setHistoryView(0);
        return;
    }
    searchHistoryTimer.start();
}

void SyncSpaceWindow::slotSearchHistoryTimer()
{
    qm::NetworkManager::getInstance()->requestSearchSyncHistory(1, searchHistoryKeyword.toStdString());
    usageEvent("sync_home_click", "search", "");
}

void SyncSpaceWindow::slotSearchHistory(QJsonObject data)
{
    if (searchHistoryKeyword.isEmpty())
        return;
    if (ui->twParent->currentIndex() == 1 && historyViewMode == 0)
        usageEvent("sync_page_show", "", "search");
    if (HistoryTableWidget::readableEntries(data) > 0) {
        setHistoryView(1);
    } else if (ui->tw_historySearch->rowCount() == 0) {
        setHistoryView(2, QStringLiteral("暂无搜索结果"));
        historyViewMode = 1;
    }
}

// The list has taken the reply already: its rows decide (a reply that is not JSON, or whose
// entries were all skipped, leaves the view as it was).
void SyncSpaceWindow::slotSyncFolder(std::string)
{
    if (ui->lw_syncFolder->count() > 0)
        setSyncFolderView(0);
}

// Queued before the table's own handler: the row count is the one before this reply's rows.
// Entries that make no row count as none.
void SyncSpaceWindow::slotHistory(QJsonObject data)
{
    // While a history search is shown or typed, history replies leave the view alone, so they
    // cannot replace the search results.
    if (!ui->tw_historySearch->isHidden() || !ui->le_historySearch->text().isEmpty())
        return;
    if (HistoryTableWidget::readableEntries(data) > 0) {
        setHistoryView(0);
    } else if (ui->tw_history->rowCount() == 0) {
        // The mode stays 0 here, so the next non-empty reply or search starts again from the list
        // state.
        setHistoryView(2, QStringLiteral("暂无操作记录"));
        historyViewMode = 0;
    }
}
