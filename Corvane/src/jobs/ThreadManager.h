// Jobs started by a user action that must not block the thread that received it: each launcher
// copies its argument, runs the job on a new detached thread and returns at once. Nothing waits
// for these threads; only the two cancel flags of the scans end one early.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QStringList>

#include "Corvane/src/thread/SingletonInstance.h"

class ThreadManager : public SingletonInstance<ThreadManager> {
public:
    // Queues a Hydrate task for each qualifying file of the paths.
    void startKeepOffline(const QStringList& paths);
    // Dehydrates each qualifying file of the paths; folders become filled on demand.
    void startFreeUpSpace(const QStringList& paths);
    // Fetches the placeholders of the folders' first level.
    void startFetchPlaceholders(const std::map<std::int64_t, std::string>& folders);
    // Queues uploads for what is not in sync in the folders, showing the comparing state.
    void startTraversal(const std::map<std::int64_t, std::string>& folders);
    // Runs the sandbox initialisation of the root folder on such a thread, the cache path
    // watched before the offline or initial sync pass starts. Nothing calls it at present: the
    // start of a sync root runs the initialisation itself.
    void startInitSandboxDir(const std::wstring& rootPath, bool resume);

    void cancelFetchPlaceholders();
    void cancelTraversal();

    // The jobs themselves, on the calling thread.
    static void keepOffline(const QStringList& paths);
    static void freeUpSpace(const QStringList& paths);
    static void traverse(const std::map<std::int64_t, std::string>& folders);
    static void initSandboxDir(const std::string& rootPath, bool resume);

private:
    friend class SingletonInstance<ThreadManager>;
    ThreadManager() = default;
};
