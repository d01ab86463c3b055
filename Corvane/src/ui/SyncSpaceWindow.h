// The sync space window: the sync folders, the traffic and the history of the current user.
// Created on the main thread by the signal station; other threads only read the pointer and
// reach the window through its queued signals.
#pragma once

#include <QWidget>

#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/thread/SingletonInstance.h"

class SyncSpaceWindow : public QWidget, public SingletonInstance<SyncSpaceWindow> {
    Q_OBJECT
    friend class SingletonInstance<SyncSpaceWindow>;

signals:
    // A traffic announcement of the server, the whole message by value ("data"."total",
    // -1 for no limit, and "data"."useTraffic").
    void signalBroadcastFlow(nlohmann::json document);

private:
    SyncSpaceWindow();
};
