// The sync space window: the sync folders, the traffic and the history of the current user, and
// the bar that tells what sync is doing. Created on the main thread by the signal station;
// other threads only read the pointer and reach the window through its queued signals.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

class SyncSpaceWindow : public MainWindowBase, public SingletonInstance<SyncSpaceWindow> {
    Q_OBJECT
    friend class SingletonInstance<SyncSpaceWindow>;

public:
    // Draws the bar for a state, unfiltered.
    void setSyncStateUI(enumSyncStateType state, QString text);

    // What the bar and the traffic label show; read by tests.
    int syncStateValue() const { return syncState_; }
    QString stateText() const { return state_->text(); }
    QString stateDetail() const { return stateDetail_->text(); }
    bool showsNothingToDo() const { return !nothing_->isHidden(); }
    QString flowText() const { return flow_->text(); }

signals:
    void signalSyncStateChange(enumSyncStateType state, QString text);
    // A traffic announcement of the server, the whole message by value ("data"."total",
    // -1 for no limit, and "data"."useTraffic").
    void signalBroadcastFlow(nlohmann::json document);

public slots:
    void slotShowWindow();
    // A modal notice owned by this window; returns when the user closed it.
    void onShowMessageBox(QString title, QString message);
    void slotSyncStateChange(enumSyncStateType state, QString qstr);
    void slotSyncFlow(qlonglong total, qlonglong useSpace);
    void slotBroadcastFlow(nlohmann::json json);

private:
    SyncSpaceWindow();
    void buildStateBar();

    QWidget* stateWidget_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* stateDetail_ = nullptr;
    QLabel* nothing_ = nullptr;
    QWidget* controlWidget_ = nullptr;
    QPushButton* syncControl_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* flow_ = nullptr;
    int syncState_ = SyncStateIdle;
};
