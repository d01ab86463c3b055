// The sync space window: the synced folders, the file search, the operation history, the sync
// state and the traffic of the current user. One instance, created hidden on the main thread
// by the signal station; other threads reach it only through its queued signals. Closing it
// hides it: the program keeps running.
#pragma once

#include <QButtonGroup>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QJsonObject>

#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

class Ui_SyncSpaceWindow;

class SyncSpaceWindow : public MainWindowBase, public SingletonInstance<SyncSpaceWindow> {
    Q_OBJECT
    friend class SingletonInstance<SyncSpaceWindow>;

public:
    ~SyncSpaceWindow() override;

    void initUi();
    void initConnections();
    void initNetworkConnections();
    void initSearchEdits();
    // Shows one view of a page: 0 list, 1 search table, 2 the empty page with its text.
    void setSyncFolderView(int mode, QString text = QString());
    void setHistoryView(int mode, QString text = QString());
    // Draws the bar for a state, unfiltered.
    void setSyncStateUI(enumSyncStateType state, QString text);
    // The error bar with a notice of the whole program (not of one file) and its tool tip;
    // a paused bar stays.
    void showErrorNotice(const QString& notice, const QString& tip);

    // What the window shows; read by its owners and by tests.
    const Ui_SyncSpaceWindow& form() const { return *ui; }
    int syncStateValue() const { return syncState; }
    int syncFolderViewModeValue() const { return syncFolderViewMode; }
    int historyViewModeValue() const { return historyViewMode; }
    // The settings window while it is open, else null.
    MainWindowBase* openSettingWindow() const { return settingWindow.data(); }
    QString stateText() const;
    QString stateDetail() const;
    bool showsNothingToDo() const;
    QString flowText() const;

signals:
    void signalSyncStateChange(enumSyncStateType state, QString qstr);
    // A traffic announcement of the server, the whole message by value ("data"."total",
    // -1 for no limit, and "data"."useTraffic").
    void signalBroadcastFlow(nlohmann::json json);

public slots:
    // A modal notice owned by this window; returns when the user closed it. One at a time: a
    // request while one is open brings that one to the front and returns at once.
    void onShowMessageBox(QString title, QString message);
    void onOpenSyncFolderTab();
    void onOpenHistoryTab();
    void onGoExplorerSyncCache();
    void onGoWeb();
    void onOpenSettingWindow();
    void onSyncControl(bool checked);
    void onSyncControlRetry(bool checked);
    void onSearchTextEdited(QString text);
    void onTextChangedSyncFolder(QString text);
    void onTextChangedHistory(QString text);
    void slotShowWindow();
    void slotSyncSpace(qlonglong total, qlonglong useSpace);
    void slotSyncFlow(qlonglong total, qlonglong useSpace);
    void slotSyncFolder(std::string data);
    void slotSearchFile(QJsonObject data);
    void slotHistory(QJsonObject data);
    void slotSearchHistory(QJsonObject data);
    void slotSyncStateChange(enumSyncStateType state, QString qstr);
    // The error bar for a login the service refused, with the reason as its tool tip.
    void slotLoginRefused(QString reason);
    // The error bar for requests the program could not sign, naming the missing setting.
    void slotSettingMissing(QString problem);
    void slotSearchFileTimer();
    void slotSearchHistoryTimer();
    void slotBroadcastFlow(nlohmann::json json);

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SyncSpaceWindow();
    void centreSettingWindow();

    Ui_SyncSpaceWindow* ui = nullptr;
    QButtonGroup pageButtonGroup;
    QPushButton* clearSearchFileButton = nullptr;
    QPushButton* clearSearchHistoryButton = nullptr;
    int syncState = SyncStateIdle;
    QTimer searchFileTimer;
    QTimer searchHistoryTimer;
    QString searchFileKeyword;
    QString searchHistoryKeyword;
    QPointer<MainWindowBase> settingWindow;
    QPointer<MainWindowBase> messageBox;
    int syncFolderViewMode = 0;
    int historyViewMode = 0;
};
