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

public:
    // The current user's sync root is registered and the provider runs.
    bool isSynchronising();

signals:
    // The application pipe asked the program to end (quit) or to log the user out.
    void signalsQuitApp();
    void signalsLogout();

    // The server removed a custom sync folder; the receiver removes its root.
    void signalDeleteCustomSyncDir(std::wstring absolutePath);

private:
    Brevan();
};

} // namespace qm
