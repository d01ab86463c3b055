// Carries out one queued task that is not an upload: server changes made local (add, cover,
// delete, rename, move), hydration, and the user's move, and deletes and renames sent again. Stateless; used by the sync task
// thread only.
#pragma once

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/thread/SingletonInstance.h"

class SyncTaskExecutor : public SingletonInstance<SyncTaskExecutor> {
public:
    // True when the task is done and may be forgotten, false when it belongs in the failed list.
    bool execute(SyncTask task);

    bool addPlaceholder(const SyncTask& task);
    // A file another program holds open is logged, and the cover waits for it after a growing
    // pause (RetryScheduler); once it waited, it takes the service's entry as it is then.
    bool coverFile(const SyncTask& task);
    bool deleteFile(const SyncTask& task);
    // An old path that cannot be opened is logged and waits as a cover does; a gone one is looked
    // for by the item's id (see findMovedItem), else the task is dropped.
    bool renameFile(const SyncTask& task);
    bool moveFile(const SyncTask& task);

    bool applyRename(const SyncTask& task);
    bool applyMove(const SyncTask& task);

private:
    friend class SingletonInstance<SyncTaskExecutor>;
    // Applies the service's rename or move once its old path can be opened; a held one waits, a
    // gone one is looked for by the item's id, else dropped (logged).
    bool moveWhenFree(const SyncTask& task, bool (SyncTaskExecutor::*apply)(const SyncTask&));
    SyncTaskExecutor() = default;
};
