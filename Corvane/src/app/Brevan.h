// The sync provider: starts and stops the sync root of the current user and its worker
// threads, adds and removes custom sync roots, and ends the program on quit and logout. Lives
// on the Qt main thread; other threads reach it through its queued signals.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QObject>

#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/thread/SingletonInstance.h"

namespace qm {

class Brevan : public QObject, public SingletonInstance<Brevan> {
    Q_OBJECT
    friend class SingletonInstance<Brevan>;

public:
    // Whether this Windows version may run the program (10.0.16299 or later; a version that
    // cannot be read counts as supported).
    static bool checkSystemVersion();
    // Looks at the shared database, the own change table and the host configuration database.
    // A damaged one is set aside beside itself, the user is told (once the event loop runs) and
    // the next open makes a fresh file.
    static void checkDatabases();

    // Starts the provider on the current user's registered main sync root, if there is one.
    void startCurrentSyncRoot();
    // Registers and connects the folder (empty: the cache path) and starts the workers; with
    // offlineSync the changes made while the program was stopped are reconciled, else the
    // folder gets its first sync. A failure leaves what was done for stopProvider; a step that met
    // a full disk is no failure: the start's pass does it again once there is room.
    bool initProvider(const std::wstring& path, bool offlineSync);
    // Stops the workers and removes the main root's registration; always true.
    bool stopProvider();
    bool changeSyncCachePath(const std::wstring& path);
    // A custom sync root outside the main sync folder; createRemote makes its server folder
    // first. False when the user was told why it could not start.
    bool startCustomSyncDir(const std::string& folder, const std::int64_t& sandboxId, bool createRemote);
    // on: the window's play state, set while syncing runs.
    void setSyncPaused(bool on);
    bool isSynchronising();
    void stopAllThreads();
    // The first-use time stamp, shared with the first-use window.
    static void writeTimeStamp();

    // Sync folder preparation.
    bool prepareSyncFolder(const std::string& folder);
    // Makes the folder, keeps it as the cache path, registers and connects it. False when a step
    // failed; diskFull then tells whether the drive of the folder or of the program's data is
    // full (a passing failure).
    bool prepareProvider(const std::string& folder, bool& diskFull);
    bool registerSyncRoot(const std::string& folder);
    bool registerCustomSyncRoot(const std::string& folder);
    void rollbackCustomSyncRoot(const std::string& folder);
    bool createShortcut(const std::string& folder);
    // Starts the start's pass over the sync folders; each of its tries first brings the first
    // level of the folder in line with the user's sync folders on the server (and prepares the
    // provider, unless providerPrepared). A full disk, or a sync folder list that got no answer or
    // a 5xx status, makes a try a passing failure.
    bool initSandboxDir(const std::string& folder, bool offlineSync, bool providerPrepared = true);
    bool updateDesktopShortcut(const std::string& path);

signals:
    void signalsQuitApp();
    void signalsLogout();
    // The server removed a custom sync folder; the receiver removes its root.
    void signalDeleteCustomSyncDir(std::wstring absolutePath);

public slots:
    void slotQuitApp();
    void slotLogout();
    // Removes a custom root the user or the server dropped; the folder stays on disk. True.
    bool deleteCustomSyncDir(std::wstring absolutePath);

private:
    Brevan();

    struct StartTries;
    // One try's preparation of the start's pass (see initSandboxDir): the roots it goes over;
    // false when a step met a passing failure.
    bool prepareSandboxes(StartTries& tries, std::map<std::int64_t, std::string>& roots);
    // The first level of the folder brought in line with the user's sync folders on the server
    // (their placeholders and tables made, custom roots started once); false when the disk was
    // too full for a sync folder or the list met a passing failure.
    bool lineUpSyncFolders(StartTries& tries, std::map<std::int64_t, std::string>& roots);
};

} // namespace qm
