// The process-wide hub between the worker threads and the windows: workers emit its signals
// from any thread, the windows receive them on the Qt main thread.
#pragma once

#include <QObject>
#include <QString>

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/thread/SingletonInstance.h"

namespace qm {

class SignalStation : public QObject, public SingletonInstance<SignalStation> {
    Q_OBJECT
    friend class SingletonInstance<SignalStation>;

signals:
    void signalsShowSyncWindow();
    void signalsShowIntroduceWindow();
    void signalsShowCustomFolderWindow(QString path, customFolderWindowType type, QString message = QString());
    void signalsShowMessageBox(QString title, QString message);
    void signalsChangeSyncStateUI(enumSyncStateType state, QString qstr);

private:
    SignalStation();
};

} // namespace qm
