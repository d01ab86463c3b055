// The sync provider: starts and stops the sync root of the current user and its worker
// threads, adds and removes custom sync roots, and ends the program on quit and logout. Lives
// on the Qt main thread; other threads reach it through its queued signals.
#pragma once

#include <string>

#include <QObject>

#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/thread/SingletonInstance.h"

namespace qm {

class Brevan : public QObject, public SingletonInstance<Brevan> {
    Q_OBJECT
    friend class SingletonInstance<Brevan>;

signals:
    // The server removed a custom sync folder; the receiver removes its root.
    void signalDeleteCustomSyncDir(std::wstring absolutePath);

private:
    Brevan();
};

} // namespace qm
